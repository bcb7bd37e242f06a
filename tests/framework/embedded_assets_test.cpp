// The asset provider over a hand-made set: decoding, damaged streams and content hashes.
#include "src/framework/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_MODE_GENERIC, plain.size(), plain.data(), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Bytes that barely compress, so the stream spans several 4096-byte input slices.
std::vector<std::uint8_t> noise(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t state = 0x12345678;
  for (auto& byte : out) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

TEST(EmbeddedAssets, DecodesStreamsOfEverySizeExactly) {
  const std::vector<std::vector<std::uint8_t>> files = {
      {},
      bytes_of("x"),
      std::vector<std::uint8_t>(4096, 'a'),
      std::vector<std::uint8_t>(100'000, 'b'),  // tiny stream, output far beyond one buffer
      noise(20'000)};                           // stream itself longer than one input slice
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& f : files) streams.push_back(compress(f));
  ASSERT_GT(streams.back().size(), 4096u);
  const std::array<std::string, 5> keys = {"/empty", "/one", "/page", "/many", "/noise"};
  std::vector<framework::WebAssetEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) entries.push_back({keys[i], {streams[i]}});

  const framework::EmbeddedAssets assets({entries, {}, {}});
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto decoded = assets.get_asset(keys[i]);
    ASSERT_TRUE(decoded.has_value()) << keys[i];
    EXPECT_EQ(*decoded, files[i]) << keys[i];
  }
  // Each answer is a fresh buffer; using one up leaves the set as it was.
  auto first = assets.get_asset("/page");
  first->clear();
  EXPECT_EQ(assets.get_asset("/page")->size(), 4096u);
}

// Brotli carries no checksum, so damage shows only where it breaks the stream's structure,
// which it does almost anywhere in a stream of well-compressed text like a page.
TEST(EmbeddedAssets, DamagedStreamsAnswerNothingLikeAnAbsentKey) {
  std::string page;
  for (int i = 0; i < 2000; ++i)
    page += "<div class=\"row\">device " + std::to_string(i * 7919 % 1000) + "</div>\n";
  const auto plain = bytes_of(page);
  const auto good = compress(plain);

  auto flipped = good;
  flipped[flipped.size() / 2] ^= 0x55;
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  auto trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> empty;
  const std::vector<std::uint8_t> garbage = bytes_of("<html>not brotli</html>");

  const std::vector<framework::WebAssetEntry> entries = {
      {"/good", {good}},         {"/flipped", {flipped}}, {"/truncated", {truncated}},
      {"/trailing", {trailing}}, {"/empty", {empty}},     {"/garbage", {garbage}}};
  const framework::EmbeddedAssets assets({entries, {}, {}});

  EXPECT_EQ(assets.get_asset("/good"), plain);
  for (const char* key : {"/flipped", "/truncated", "/trailing", "/empty", "/garbage", "/absent"})
    EXPECT_EQ(assets.get_asset(key), std::nullopt) << key;
  // The damage shows only on request; listing hands the stored bytes over untouched.
  EXPECT_EQ(assets.list_assets().size(), entries.size());
}

TEST(EmbeddedAssets, KeysWithEmbeddedNulOrPrefixesDoNotMatch) {
  const auto stream = compress(bytes_of("page"));
  const std::vector<framework::WebAssetEntry> entries = {{"/index.html", {stream}}};
  const framework::EmbeddedAssets assets({entries, {}, {}});
  using namespace std::string_view_literals;
  for (const auto key : {"/index.html\0"sv, "/index.htm"sv, "/index.html/"sv, "\0/index.html"sv})
    EXPECT_EQ(assets.get_asset(key), std::nullopt);
  EXPECT_EQ(assets.get_asset("/index.html"), bytes_of("page"));
}

TEST(EmbeddedAssets, ContentHashesPutTheScriptHashesFirstThenThePagesOwn) {
  const std::vector<framework::ContentHash> scripts = {{framework::HashKind::Script, "'sha256-a'"},
                                                       {framework::HashKind::Script, "'sha256-b'"}};
  const std::vector<framework::ContentHash> own = {{framework::HashKind::Style, "'sha256-c'"}};
  const std::vector<framework::PageHashes> pages = {{"/index.html", own}};
  const framework::EmbeddedAssets assets({{}, scripts, pages});

  auto texts = [&](std::string_view page) {
    std::vector<std::string_view> out;
    for (const auto& h : assets.content_hashes(page)) out.push_back(h.text);
    return out;
  };
  using V = std::vector<std::string_view>;
  EXPECT_EQ(texts("/index.html"), (V{"'sha256-a'", "'sha256-b'", "'sha256-c'"}));
  EXPECT_EQ(texts("index.html"), (V{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(texts("/other.html"), (V{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(assets.content_hashes("/index.html")[2].kind, framework::HashKind::Style);
}

}  // namespace
