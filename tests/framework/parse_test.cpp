#include <gtest/gtest.h>

#include "src/framework/context.h"

namespace webapp {
namespace {

TEST(SemanticVersion, ParsesStrictly) {
  auto v = parse_semantic_version("9.4.0");
  ASSERT_TRUE(v.version);
  EXPECT_EQ(*v.version, (SemanticVersion{9, 4, 0, "", ""}));
  auto pre = parse_semantic_version("1.2.3-rc.1+build.5");
  ASSERT_TRUE(pre.version);
  EXPECT_EQ(pre.version->pre_release, "rc.1");
  EXPECT_EQ(pre.version->build_metadata, "build.5");
  for (const char* bad : {"", "9.4", "9.4.0.0", "09.4.0", "9.4.x", "9..0", "9.4.0-", "9.4.0-01",
                          "9.4.0+", " 9.4.0", "v9.4.0"}) {
    auto r = parse_semantic_version(bad);
    EXPECT_FALSE(r.version) << bad;
    EXPECT_FALSE(r.error.empty()) << bad;
  }
}

TEST(Url, ParsesOriginsAndRejectsJunk) {
  auto dev = parse_url("http://localhost:1420/");
  ASSERT_TRUE(dev.url);
  EXPECT_EQ(*dev.url, (ParsedUrl{"http", "localhost", 1420, "/"}));
  auto page = parse_url("KESTROVA://LocalHost/assets/x.js?v=1#top");
  ASSERT_TRUE(page.url);
  EXPECT_EQ(*page.url, (ParsedUrl{"kestrova", "localhost", std::nullopt, "/assets/x.js"}));
  EXPECT_EQ(parse_url("https://example.com:443").url->port, std::nullopt);
  for (const char* bad : {"", "localhost:1420", "://x", "http://", "http://a b/",
                          "http://host:99999/", "http://user@host/", "1http://x/"})
    EXPECT_FALSE(parse_url(bad).url) << bad;
}

}  // namespace
}  // namespace webapp
