// The page asset server's look-up: the fall-back chain, media types, and paths that must never
// reach anything but an exact key.
#include "src/framework/asset_server.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Answers from a map and remembers every key it was asked for.
class FakeAssets : public framework::AssetProvider {
 public:
  explicit FakeAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}

  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override {
    asked.emplace_back(key);
    const auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets()
      const override {
    return {};
  }
  std::vector<framework::ContentHash> content_hashes(std::string_view) const override { return {}; }

  // Mutable because `get_asset` is const in the provider's interface and still has to record its
  // calls.
  mutable std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> files_;
};

// Every key starts with a slash. The set includes an upper-case extension, a name without an
// extension, and both "/foo.html" and "/dir/index.html" for the middle steps of the chain.
FakeAssets page_assets() {
  return FakeAssets({{"/index.html", "INDEX"},
                     {"/assets/index-AbC123.js", "JS"},
                     {"/assets/index-XyZ789.css", "CSS"},
                     {"/icon.png", "PNG"},
                     {"/foo.html", "FOO"},
                     {"/dir/index.html", "DIR"},
                     {"/data.json", "{}"},
                     {"/font.WOFF2", "FONT"},
                     {"/blob", "BLOB"}});
}

std::string body_of(const std::optional<framework::ServedAsset>& served) {
  return served ? std::string(served->body.begin(), served->body.end()) : "<none>";
}

TEST(PageAssetServer, ResolvesThroughTheFallBackChain) {
  struct Case {
    std::string_view path;
    std::string body;
    std::string mime;
  };
  const Case cases[] = {
      {"/", "INDEX", "text/html; charset=utf-8"},
      {"", "INDEX", "text/html; charset=utf-8"},
      {"/index.html", "INDEX", "text/html; charset=utf-8"},
      {"index.html", "INDEX", "text/html; charset=utf-8"},
      {"/assets/index-AbC123.js", "JS", "text/javascript; charset=utf-8"},
      {"/assets/index-XyZ789.css", "CSS", "text/css; charset=utf-8"},
      {"/icon.png", "PNG", "image/png"},
      {"/data.json", "{}", "application/json"},
      {"/font.WOFF2", "FONT", "font/woff2"},
      {"/blob", "BLOB", "application/octet-stream"},
      {"/foo", "FOO", "text/html; charset=utf-8"},
      {"/dir", "DIR", "text/html; charset=utf-8"},
      {"/nope", "INDEX", "text/html; charset=utf-8"},
      {"/nope.png", "INDEX", "text/html; charset=utf-8"},  // type of the key that answered
      {"/dir/", "INDEX", "text/html; charset=utf-8"},
      {"/ICON.PNG", "INDEX", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const auto assets = page_assets();
    const auto served = framework::serve_page_asset(assets, c.path);
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(body_of(served), c.body) << c.path;
    EXPECT_EQ(served->mime, c.mime) << c.path;
  }
}

TEST(PageAssetServer, AsksInTheDocumentedOrderAndDropsOnlyOneSlash) {
  auto assets = page_assets();
  framework::serve_page_asset(assets, "/nope");
  EXPECT_EQ(assets.asked,
            (std::vector<std::string>{"/nope", "/nope.html", "/nope/index.html", "/index.html"}));

  assets.asked.clear();
  EXPECT_EQ(body_of(framework::serve_page_asset(assets, "//icon.png")), "INDEX");
  EXPECT_EQ(assets.asked.front(), "//icon.png");
}

// Request paths arrive as the URI had them. None of these may reach a file other than by its
// exact key, and none may reach outside the set: they all get the page.
TEST(PageAssetServer, HostilePathsMissEveryTryAndGetThePage) {
  const std::string_view paths[] = {"/../index.html",
                                    "/assets/../icon.png",
                                    "/%2e%2e/icon.png",
                                    "/..%2ficon.png",
                                    "/icon.png?x=1",
                                    "/icon.png#top",
                                    "/foo?.html",
                                    "/icon.png\0.txt"sv,
                                    "/\0"sv,
                                    "/assets/index-AbC123.js/",
                                    "/%69con.png",
                                    "/./icon.png",
                                    "\\icon.png",
                                    "/../../../etc/passwd"};
  for (const auto path : paths) {
    auto assets = page_assets();
    const auto served = framework::serve_page_asset(assets, path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(body_of(served), "INDEX") << path;
    EXPECT_EQ(assets.asked.back(), "/index.html");
  }
}

TEST(PageAssetServer, AnswersNothingWhenTheSetHasNoPage) {
  const FakeAssets assets(std::map<std::string, std::string>{{"/icon.png", "PNG"}});
  EXPECT_FALSE(framework::serve_page_asset(assets, "/nope").has_value());
  EXPECT_EQ(body_of(framework::serve_page_asset(assets, "/icon.png")), "PNG");
}

}  // namespace
