#include "src/base/utf8_text.h"

#include <cstddef>

namespace base {

namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";

struct LeadRule {
  std::size_t length;        // bytes in the whole sequence
  std::uint8_t second_low;   // range of the first continuation byte, which is narrower for
  std::uint8_t second_high;  // some leads to rule out overlong forms and surrogates
};

// Length 0: the byte cannot start a sequence.
constexpr LeadRule rule_for(std::uint8_t lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead < 0xC2) return {0, 0, 0};
  if (lead < 0xE0) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead < 0xF0) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead < 0xF4) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `i` belong to one sequence, and whether they make it whole. An ill-formed
// sequence is cut at its maximal subpart: the first byte that does not fit is not consumed, so
// it gets its own chance to start a sequence.
struct Sequence {
  std::size_t length;
  bool whole;
};

Sequence next_sequence(std::span<const std::uint8_t> bytes, std::size_t i) {
  const LeadRule rule = rule_for(bytes[i]);
  if (rule.length == 0) return {1, false};
  std::size_t taken = 1;
  while (taken < rule.length && i + taken < bytes.size()) {
    const std::uint8_t byte = bytes[i + taken];
    const std::uint8_t low = taken == 1 ? rule.second_low : 0x80;
    const std::uint8_t high = taken == 1 ? rule.second_high : 0xBF;
    if (byte < low || byte > high) break;
    ++taken;
  }
  return {taken, taken == rule.length};
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = next_sequence(bytes, i);
    if (sequence.whole) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), sequence.length);
    } else {
      out += REPLACEMENT;
    }
    i += sequence.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = next_sequence(bytes, i);
    if (!sequence.whole) return false;
    i += sequence.length;
  }
  return true;
}

}  // namespace base
