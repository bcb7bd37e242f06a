#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

// Reads bytes as UTF-8, putting U+FFFD in place of each maximal subpart of an ill-formed
// sequence (the replacement that browsers use), so the same bytes read the same on the page.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// True when `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

}  // namespace base
