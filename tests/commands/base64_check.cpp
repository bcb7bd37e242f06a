#include "tests/commands/base64_check.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "commands/base64.h"

namespace kestrova {

namespace {

bool in_alphabet(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '+' || byte == '/';
}

// A rejection must point at a byte that is really there and really at fault.
std::optional<std::string> check_error(std::string_view text, const Base64Error& error) {
  using Kind = Base64Error::Kind;
  // The cast makes a byte such as 0xC3 compare as 195 even where char is signed. The offset must
  // be tested against the size before this is called.
  const auto at = [&](std::size_t offset) { return static_cast<std::uint8_t>(text[offset]); };
  switch (error.kind) {
    case Kind::InvalidSymbol:
      if (error.offset >= text.size() || error.symbol != at(error.offset))
        return "invalid symbol reported at the wrong place: " + error.text();
      if (in_alphabet(error.symbol)) return "alphabet byte reported as invalid: " + error.text();
      break;
    case Kind::InvalidLastSymbol:
      // Here the symbol belongs to the alphabet and only its spare bits are wrong: in "Zh==" the
      // "h" stands for 33, whose low four bits are not zero.
      if (error.offset >= text.size() || error.symbol != at(error.offset) ||
          !in_alphabet(error.symbol))
        return "bad last-symbol report: " + error.text();
      break;
    case Kind::InvalidLength:
      // A single left-over character carries six bits, too few for a byte, so 5 characters can
      // never be right.
      if (error.length != text.size() || text.size() % 4 != 1)
        return "bad length report: " + error.text();
      break;
    case Kind::InvalidPadding:
      if (text.size() % 4 == 0) return "a whole last group reported as short of padding";
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_base64(std::span<const std::uint8_t> data) {
  const std::string encoded = base64_encode(data);
  if (encoded.size() != (data.size() + 2) / 3 * 4) return "encoded length is off";
  const auto round = base64_decode(encoded);
  if (!round) return "own encoding rejected: " + round.error().text();
  if (!std::equal(round->begin(), round->end(), data.begin(), data.end()))
    return "decode(encode(x)) differs from x";

  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const auto decoded = base64_decode(text);
  if (!decoded) return check_error(text, decoded.error());
  if (base64_encode(*decoded) != text) return "accepted text that does not re-encode to itself";
  return std::nullopt;
}

}  // namespace kestrova
