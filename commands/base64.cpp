#include "commands/base64.h"

#include <array>

namespace kestrova {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t NOT_A_SYMBOL = 0xFF;
constexpr char PAD = '=';

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(NOT_A_SYMBOL);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(ALPHABET[i])] = i;
  return table;
}

constexpr auto DECODE = make_decode_table();

std::uint8_t byte_at(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

base::Failure<Base64Error> invalid_symbol(std::string_view text, std::size_t offset) {
  return base::fail(
      Base64Error{Base64Error::Kind::InvalidSymbol, offset, byte_at(text, offset), 0});
}

}  // namespace

std::string Base64Error::text() const {
  switch (kind) {
    case Kind::InvalidSymbol:
      return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) +
             ".";
    case Kind::InvalidLength:
      return "Invalid input length: " + std::to_string(length);
    case Kind::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(symbol) + ", offset " +
             std::to_string(offset) + ".";
    case Kind::InvalidPadding:
      break;
  }
  return "Invalid padding";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                                std::uint32_t{bytes[i + 2]};
    out.push_back(ALPHABET[group >> 18 & 0x3F]);
    out.push_back(ALPHABET[group >> 12 & 0x3F]);
    out.push_back(ALPHABET[group >> 6 & 0x3F]);
    out.push_back(ALPHABET[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(ALPHABET[group >> 18 & 0x3F]);
    out.push_back(ALPHABET[group >> 12 & 0x3F]);
    out.push_back(rest == 2 ? ALPHABET[group >> 6 & 0x3F] : PAD);
    out.push_back(PAD);
  }
  return out;
}

// The checks run in this order, and the first failure is the answer:
//  1. Symbols, left to right. Every group but the last must be four alphabet characters, so any
//     other byte there ("=" included) is an invalid symbol at its own offset. In the last group
//     "=" may only stand in the third and fourth place and only as a run to the end: "=" in the
//     first or second place is an invalid symbol, and so is the first "=" of a run that data
//     follows. A lone "=" after whole groups opens a last group of its own, at its first place.
//     Too much padding shifts the first "=" into the group before the last, where none may
//     stand.
//  2. Length: a last group of one data character cannot carry a whole byte.
//  3. Padding: the last group must be four characters long; anything shorter lacks padding.
//     This comes before the bit check so that text without its padding always answers
//     "Invalid padding", whatever its last character happens to be.
//  4. Last symbol: the bits of the last data character that belong to no whole byte must be 0.
Base64Decoded base64_decode(std::string_view text) {
  const std::size_t size = text.size();
  if (size == 0) return std::vector<std::uint8_t>{};

  // The last group starts after the last complete group of four, or is that group itself.
  const std::size_t last_start = size % 4 == 0 ? size - 4 : size - size % 4;

  std::vector<std::uint8_t> out;
  out.reserve((size + 3) / 4 * 3);

  for (std::size_t i = 0; i < last_start; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t value = DECODE[byte_at(text, i + k)];
      if (value == NOT_A_SYMBOL) return invalid_symbol(text, i + k);
      group = group << 6 | value;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    out.push_back(static_cast<std::uint8_t>(group));
  }

  std::array<std::uint8_t, 4> values{};
  std::size_t data_count = 0;
  std::size_t pad_count = 0;
  std::size_t first_pad = 0;
  for (std::size_t i = last_start; i < size; ++i) {
    const std::uint8_t byte = byte_at(text, i);
    if (byte == PAD) {
      if (i - last_start < 2) return invalid_symbol(text, i);
      if (pad_count++ == 0) first_pad = i;
      continue;
    }
    if (pad_count > 0) return invalid_symbol(text, first_pad);
    const std::uint8_t value = DECODE[byte];
    if (value == NOT_A_SYMBOL) return invalid_symbol(text, i);
    values[data_count++] = value;
  }

  if (data_count < 2) return base::fail(Base64Error{Base64Error::Kind::InvalidLength, 0, 0, size});
  if (data_count + pad_count != 4)
    return base::fail(Base64Error{Base64Error::Kind::InvalidPadding});

  const std::uint32_t group = std::uint32_t{values[0]} << 18 | std::uint32_t{values[1]} << 12 |
                              std::uint32_t{values[2]} << 6 | std::uint32_t{values[3]};
  const std::size_t whole_bytes = data_count - 1;
  const std::uint32_t unused_bits = 0xFFFFFFu >> (whole_bytes * 8);
  if ((group & unused_bits) != 0) {
    const std::size_t last = last_start + data_count - 1;
    return base::fail(
        Base64Error{Base64Error::Kind::InvalidLastSymbol, last, byte_at(text, last), 0});
  }
  for (std::size_t k = 0; k < whole_bytes; ++k)
    out.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
  return out;
}

}  // namespace kestrova
