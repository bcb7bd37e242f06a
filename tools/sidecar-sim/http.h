#pragma once

// The HTTP library, included with the warnings that its own code would raise under our flags
// turned off for it alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#include <httplib.h>
#pragma GCC diagnostic pop
