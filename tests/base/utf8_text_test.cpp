#include "src/base/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

std::string lossy(std::string_view raw) {
  std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
  return utf8_lossy(bytes);
}

#define FFFD "\xEF\xBF\xBD"

struct Case {
  std::string raw;
  std::string text;
};

TEST(Utf8Lossy, KeepsWellFormedText) {
  for (const std::string& text : std::vector<std::string>{
           "", "plain", "Příliš žluťoučký kůň", "Grüße, Müller",
           "\xE2\x82\xAC \xF0\x9F\x94\x92 \xF4\x8F\xBF\xBF \xEF\xBF\xBD", std::string("a\0b", 3)})
    EXPECT_EQ(lossy(text), text);
}

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  // Letters after an escape are ones that are not hex digits, so they stay letters.
  const std::vector<Case> cases = {
      {"\x80", FFFD},
      {"x\xBFz", "x" FFFD "z"},
      {"\xC0\x80", FFFD FFFD},  // overlong lead bytes never start a sequence
      {"\xC1\xBF", FFFD FFFD},
      {"\xC3", FFFD},                    // cut short at the end
      {"\xC3z", FFFD "z"},               // the byte that breaks a sequence starts anew
      {"\xE0\x80\x80", FFFD FFFD FFFD},  // overlong three-byte form
      {"\xE0\xA0", FFFD},                // a valid prefix cut short is one replacement
      {"\xE1\x80z", FFFD "z"},
      {"\xED\xA0\x80", FFFD FFFD FFFD},  // a surrogate
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD},  // overlong four-byte form
      {"\xF0\x9F\x94", FFFD},
      {"\xF0\x9F\x94z", FFFD "z"},
      {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},  // above U+10FFFF
      {"\xF5\x80", FFFD FFFD},
      {"\xFF\xFE", FFFD FFFD},
      // The example of the Unicode standard for this practice.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy(c.raw), c.text) << testing::PrintToString(c.raw);
}

TEST(Utf8, Validation) {
  for (const char* valid : {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E",
                            "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF"}) {
    EXPECT_TRUE(is_valid_utf8(valid)) << valid;
  }
  for (const char* invalid :
       {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE2\x82", "\xC3\x28", "ok\xE2\x28\xA1"}) {
    EXPECT_FALSE(is_valid_utf8(invalid)) << testing::PrintToString(std::string(invalid));
  }
}

}  // namespace
}  // namespace base
