#include "commands/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Answers the decoded bytes as text, or the error text prefixed with "error: ".
std::string decode_outcome(std::string_view text) {
  auto decoded = base64_decode(text);
  if (!decoded) return "error: " + decoded.error().text();
  const auto& out = *decoded;
  return std::string(out.begin(), out.end());
}

struct Vector {
  std::string plain;
  std::string encoded;
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
  const std::vector<Vector> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF", "/w=="},
      {"\xFB\xFF", "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"Grüße", "R3LDvMOfZQ=="},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(base64_encode(bytes(v.plain)), v.encoded) << v.plain;
    EXPECT_EQ(decode_outcome(v.encoded), v.plain) << v.encoded;
  }
}

TEST(Base64, RoundTripsEveryLengthUpTo64) {
  std::vector<std::uint8_t> data;
  for (std::size_t n = 0; n <= 64; ++n) {
    const std::string text = base64_encode(data);
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4) << n;
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.value(), data) << n;
    data.push_back(static_cast<std::uint8_t>(n * 97 + 255));  // every bit pattern shows up
  }
}

struct Malformed {
  std::string text;
  std::string answer;
};

TEST(Base64, RejectsNonCanonicalTextWithTheExactError) {
  const std::vector<Malformed> cases = {
      // Bytes outside the alphabet, at their own offset.
      {"*QQ=", "Invalid symbol 42, offset 0."},
      {"pass!word", "Invalid symbol 33, offset 4."},
      {"hunter2!", "Invalid symbol 33, offset 7."},
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
      {"Zm9vYmFy\r\n", "Invalid symbol 13, offset 8."},
      {std::string("Zm\0v", 4), "Invalid symbol 0, offset 2."},
      {"Zm9v\xC3\xA9", "Invalid symbol 195, offset 4."},
      // The URL-safe alphabet is not ours.
      {"-_8=", "Invalid symbol 45, offset 0."},
      {"Zm9v_w==", "Invalid symbol 95, offset 4."},
      // The first offending byte from the left is the one reported.
      {"Z*9v!mFy", "Invalid symbol 42, offset 1."},
      {"*m9vY", "Invalid symbol 42, offset 0."},
      // "=" where padding may not stand.
      {"=", "Invalid symbol 61, offset 0."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zm9v=", "Invalid symbol 61, offset 4."},
      {"Zm9vZ===", "Invalid symbol 61, offset 5."},
      {"Zm=vYmFy", "Invalid symbol 61, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zm9=YQ==", "Invalid symbol 61, offset 3."},
      // Too much padding pushes padding into the group before the last, where it may not stand.
      {"Zg===", "Invalid symbol 61, offset 2."},
      {"Zm8==", "Invalid symbol 61, offset 3."},
      {"Zg======", "Invalid symbol 61, offset 2."},
      // A last group of a single character.
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vYmFyZ", "Invalid input length: 9"},
      // Padding missing or short.
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zm9vYg", "Invalid padding"},
      {"Zm9vYg=", "Invalid padding"},
      // Missing padding is reported before the spare bits are looked at.
      {"Zh", "Invalid padding"},
      {"Zh=", "Invalid padding"},
      // Set bits that belong to no whole byte.
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"/x==", "Invalid last symbol 120, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vZh==", "Invalid last symbol 104, offset 5."},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_outcome(c.text), "error: " + c.answer) << c.text;
}

// Of every possible last character, exactly those whose spare bits are zero are accepted.
TEST(Base64, AcceptsOnlyZeroSpareBitsInTheLastCharacter) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t value = 0; value < 64; ++value) {
    const std::string two = std::string("Q") + alphabet[value] + "==";
    const std::string three = std::string("QU") + alphabet[value] + "=";
    EXPECT_EQ(base64_decode(two).has_value(), value % 16 == 0) << two;
    EXPECT_EQ(base64_decode(three).has_value(), value % 4 == 0) << three;
  }
}

}  // namespace
}  // namespace kestrova
