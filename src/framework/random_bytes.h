// Bytes from a cryptographically secure generator, for keys that must not be guessed.
#pragma once

#include <cstdint>
#include <span>

#include "src/framework/error.h"

namespace framework {

Status fill_random(std::span<std::uint8_t> bytes);

}  // namespace framework
