// The properties the Base64 fuzzer looks for, shared with the test that replays its corpus.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrova {

// Treats `data` both as bytes to encode and as text to decode. Answers what went wrong, or
// nothing when every property holds.
std::optional<std::string> check_base64(std::span<const std::uint8_t> data);

}  // namespace kestrova
