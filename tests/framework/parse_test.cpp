#include "src/framework/parse.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(SemanticVersion, ParsesStrictly) {
  auto parsed = parse_semantic_version("9.4.0");
  const auto* v = std::get_if<SemanticVersion>(&parsed);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (SemanticVersion{9, 4, 0, "", ""}));
  auto parsed_pre = parse_semantic_version("1.2.3-rc.1+build.5");
  const auto* pre = std::get_if<SemanticVersion>(&parsed_pre);
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->pre_release, "rc.1");
  EXPECT_EQ(pre->build_metadata, "build.5");
  for (const char* bad : {"", "9.4", "9.4.0.0", "09.4.0", "9.4.x", "9..0", "9.4.0-", "9.4.0-01",
                          "9.4.0+", " 9.4.0", "v9.4.0"}) {
    auto r = parse_semantic_version(bad);
    const auto* error = std::get_if<Error>(&r);
    EXPECT_TRUE(error) << bad;
    EXPECT_FALSE(error && error->message.empty()) << bad;
  }
}

TEST(Url, ParsesOriginsAndRejectsJunk) {
  auto parsed_dev = parse_url("http://localhost:1420/");
  const auto* dev = std::get_if<ParsedUrl>(&parsed_dev);
  ASSERT_TRUE(dev);
  EXPECT_EQ(*dev, (ParsedUrl{"http", "localhost", 1420, "/"}));
  auto parsed_page = parse_url("KESTROVA://LocalHost/assets/x.js?v=1#top");
  const auto* page = std::get_if<ParsedUrl>(&parsed_page);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, (ParsedUrl{"kestrova", "localhost", std::nullopt, "/assets/x.js"}));
  EXPECT_EQ(std::get<ParsedUrl>(parse_url("https://example.com:443")).port, std::nullopt);
  for (const char* bad : {"", "localhost:1420", "://x", "http://", "http://a b/",
                          "http://host:99999/", "http://user@host/", "1http://x/"})
    EXPECT_TRUE(std::holds_alternative<Error>(parse_url(bad))) << bad;
}

}  // namespace
}  // namespace framework
