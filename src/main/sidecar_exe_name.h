#pragma once

#include <string_view>

namespace kestrova {

// The file name of the sidecar executable in the host executable's folder; each operating system
// has its own, chosen by the build.
extern const std::string_view SIDECAR_EXE_NAME;

}  // namespace kestrova
