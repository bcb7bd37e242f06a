#include "src/framework/parse.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(SemanticVersion, ParsesStrictly) {
  auto parsed = parse_semantic_version("9.4.0");
  const auto* v = (parsed ? &*parsed : nullptr);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (SemanticVersion{9, 4, 0, "", ""}));
  auto parsed_pre = parse_semantic_version("1.2.3-rc.1+build.5");
  const auto* pre = (parsed_pre ? &*parsed_pre : nullptr);
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->pre_release, "rc.1");
  EXPECT_EQ(pre->build_metadata, "build.5");
  for (const char* bad : {"", "9.4", "9.4.0.0", "09.4.0", "9.4.x", "9..0", "9.4.0-", "9.4.0-01",
                          "9.4.0+", " 9.4.0", "v9.4.0"}) {
    auto r = parse_semantic_version(bad);
    const auto* error = (r ? nullptr : &r.error());
    EXPECT_TRUE(error) << bad;
    EXPECT_FALSE(error && error->message.empty()) << bad;
  }
}

TEST(Url, ParsesOriginsAndRejectsJunk) {
  auto parsed_dev = parse_url("http://localhost:1420/");
  const auto* dev = (parsed_dev ? &*parsed_dev : nullptr);
  ASSERT_TRUE(dev);
  EXPECT_EQ(*dev, (ParsedUrl{"http", "localhost", 1420, "/"}));
  auto parsed_page = parse_url("KESTROVA://LocalHost/assets/x.js?v=1#top");
  const auto* page = (parsed_page ? &*parsed_page : nullptr);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, (ParsedUrl{"kestrova", "localhost", std::nullopt, "/assets/x.js"}));
  EXPECT_EQ(parse_url("https://example.com:443").value().port, std::nullopt);
  for (const char* bad : {"", "localhost:1420", "://x", "http://", "http://a b/",
                          "http://host:99999/", "http://user@host/", "1http://x/"})
    EXPECT_FALSE(parse_url(bad).has_value()) << bad;
}

}  // namespace
}  // namespace framework
