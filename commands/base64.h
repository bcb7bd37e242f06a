// Base64 with the standard alphabet and "=" padding. The decoder is strict: only text that the
// encoder itself could have written is accepted, so a stored value has exactly one spelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/result.h"

namespace kestrova {

std::string base64_encode(std::span<const std::uint8_t> bytes);

struct Base64Error {
  enum class Kind { InvalidSymbol, InvalidLength, InvalidLastSymbol, InvalidPadding };

  Kind kind;
  std::size_t offset = 0;   // InvalidSymbol, InvalidLastSymbol: zero-based byte position
  std::uint8_t symbol = 0;  // InvalidSymbol, InvalidLastSymbol: the offending byte
  std::size_t length = 0;   // InvalidLength: the length of the whole text

  // The text the page receives as the rejection of decrypt_secret.
  std::string text() const;

  friend bool operator==(const Base64Error&, const Base64Error&) = default;
};

using Base64Decoded = base::Result<std::vector<std::uint8_t>, Base64Error>;

Base64Decoded base64_decode(std::string_view text);

}  // namespace kestrova
