// The asset set the build packed, checked against the page build folder it was packed from.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/generated_assets.h"
#include "src/framework/embedded_assets.h"
#include "tests/support/temp_dir.h"

namespace {

using kestrova::test::read_bytes;
namespace fs = std::filesystem;

// The path comes from a macro defined by the build, so the tests read the same folder whatever the
// working directory.
const fs::path DIST = KESTROVA_PAGE_DIST;

// Turns each file into the key it should be packed under: a slash, then the path below the folder
// with forward slashes on every platform. A file x.js in the assets folder becomes /assets/x.js.
// Folders themselves get no key.
std::set<std::string> dist_keys() {
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(DIST))
    if (entry.is_regular_file())
      keys.insert("/" + entry.path().lexically_relative(DIST).generic_string());
  return keys;
}

// Finds the script by its place and ending, so its file name is not written into the tests. The
// keys are sorted, so with several scripts the first in order wins; with none the result is empty,
// and callers have to allow for that.
std::string bundle_key() {
  for (const auto& key : dist_keys())
    if (key.starts_with("/assets/") && key.ends_with(".js")) return key;
  return {};
}

class AssetSetTest : public ::testing::Test {
 protected:
  framework::EmbeddedAssets assets{kestrova::generated::web_asset_set()};
};

TEST_F(AssetSetTest, KeysAreExactlyTheFilesOfThePageBuild) {
  // Comparing as sets leaves the packing order out of it: a missing file and a leftover one both
  // fail.
  std::set<std::string> packed;
  for (const auto& [key, stream] : assets.list_assets()) packed.insert(std::string(key));
  EXPECT_EQ(packed, dist_keys());
  EXPECT_TRUE(packed.contains("/index.html"));
  EXPECT_TRUE(packed.contains("/icon.png"));
}

TEST_F(AssetSetTest, EveryFileDecodesToItsBytesExactly) {
  for (const auto& key : dist_keys()) {
    const auto decoded = assets.get_asset(key);
    // The assertion guards the dereference below. There, substr(1) drops the leading slash,
    // because joining a path that starts with one would discard the folder on the left.
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(*decoded, read_bytes(DIST / key.substr(1))) << key;
  }
}

TEST_F(AssetSetTest, KeysMatchByteForByte) {
  // Lookup does no tidying: a missing or doubled slash, other case, a trailing space, a cut-off
  // name, a folder and the empty key all find nothing.
  for (const char* key : {"index.html", "/INDEX.HTML", "/Index.html", "/index.html ",
                          "//index.html", "/index.htm", "/assets", "/assets/", ""})
    EXPECT_FALSE(assets.get_asset(key).has_value()) << '"' << key << '"';
  const auto bundle = bundle_key();
  ASSERT_FALSE(bundle.empty());
  EXPECT_FALSE(assets.get_asset(bundle.substr(1)).has_value());
  // Only ASCII letters are raised, by subtracting 32. The key starts with /assets/, so the result
  // is sure to differ from the original.
  std::string upper = bundle;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  EXPECT_FALSE(assets.get_asset(upper).has_value());
}

TEST_F(AssetSetTest, ListYieldsTheStoredStreamsNotTheFiles) {
  const auto set = kestrova::generated::web_asset_set();
  const auto listed = assets.list_assets();
  ASSERT_EQ(listed.size(), set.path_map.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].first, set.path_map[i].key);
    // The very bytes in constant data, not a copy and not decoded.
    EXPECT_EQ(listed[i].second.data(), set.path_map[i].asset.brotli.data());
    EXPECT_EQ(listed[i].second.size(), set.path_map[i].asset.brotli.size());
    const auto plain = read_bytes(DIST / std::string(listed[i].first.substr(1)));
    EXPECT_FALSE(
        std::equal(listed[i].second.begin(), listed[i].second.end(), plain.begin(), plain.end()))
        << listed[i].first;
    EXPECT_EQ(framework::brotli_decode(listed[i].second), plain) << listed[i].first;
  }
}

TEST_F(AssetSetTest, ScriptHashIsTheSha256OfTheBundle) {
  const auto bundle = read_bytes(DIST / bundle_key().substr(1));
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bundle.data(), bundle.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  const std::string expected = "'sha256-" + std::string(base64) + "'";

  const auto set = kestrova::generated::web_asset_set();
  ASSERT_EQ(set.script_hashes.size(), 1u);
  EXPECT_EQ(set.script_hashes[0].kind, framework::HashKind::Script);
  const auto text = set.script_hashes[0].text;
  EXPECT_EQ(text.size(), 53u);
  EXPECT_TRUE(text.starts_with("'sha256-"));
  EXPECT_TRUE(text.ends_with("'"));
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(set.page_hashes.empty());
}

TEST_F(AssetSetTest, EveryPageGetsTheOneScriptHash) {
  const auto set = kestrova::generated::web_asset_set();
  // The page name makes no difference: an unknown page, a key without its slash and an empty one
  // all receive the script hash.
  for (const char* page : {"/index.html", "index.html", "/nope", ""}) {
    const auto hashes = assets.content_hashes(page);
    ASSERT_EQ(hashes.size(), 1u) << page;
    EXPECT_EQ(hashes[0].text, set.script_hashes[0].text);
  }
}

TEST(WindowIcon, IsThirtyTwoSquareRgbaWithTransparentCornersOnly) {
  const auto& rgba = kestrova::generated::WINDOW_ICON_RGBA;
  static_assert(sizeof rgba == 4096);
  // Rows of 32 pixels, four bytes each, alpha last: pixel (31, 31) is index 1023, and its alpha is
  // byte 4095, the final one.
  auto alpha = [&](int x, int y) { return rgba[(y * 32 + x) * 4 + 3]; };
  for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
    EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(15, 15), 255);
  // The rounding takes only the very corner: its neighbours already show the ground.
  EXPECT_GT(alpha(1, 0), 0);
  EXPECT_GT(alpha(0, 1), 0);
  // Straight alpha: a partly covered pixel keeps its full colour. Premultiplied, no channel
  // could exceed the alpha.
  const auto* edge = &rgba[1 * 4];
  // The pixel at (1, 0) must be partly covered, or the comparison below would prove nothing: at
  // alpha 255 no channel could be larger.
  ASSERT_LT(edge[3], 255);
  EXPECT_GT(std::max({edge[0], edge[1], edge[2]}), edge[3]);
}

// The executable's 256-pixel icon and the page's icon.png are one and the same file.
TEST(WindowIcon, PageIconIsTheLargestImageOfTheIconFile) {
  const fs::path source = KESTROVA_SOURCE_DIR;
  const auto ico = read_bytes(source / "icons/icon.ico");
  const auto png = read_bytes(source / "ui/public/icon.png");
  // Room for the 6-byte header and six 16-byte entries, 102 bytes, so the reads of the directory
  // below stay inside the file.
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  // Assembles a little-endian number. Each byte is widened to 32 unsigned bits before shifting,
  // which keeps the shift by 24 out of the sign bit of an int.
  auto le32 = [&](std::size_t at) {
    return std::uint32_t{ico[at]} | std::uint32_t{ico[at + 1]} << 8 |
           std::uint32_t{ico[at + 2]} << 16 | std::uint32_t{ico[at + 3]} << 24;
  };
  ASSERT_EQ(ico[4], 6);
  const std::size_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // Width and height have one byte each in an icon entry, so 256 is stored as 0; the remainder
    // maps it there and leaves the smaller sizes alone.
    EXPECT_EQ(ico[entry], sizes[i] % 256) << i;
    EXPECT_EQ(ico[entry + 1], sizes[i] % 256) << i;
  }
  // The sixth entry starts at byte 86; its data length is read at 94 and its data offset at 98.
  const std::size_t last = 6 + 16 * 5;
  const auto length = le32(last + 8);
  const auto offset = le32(last + 12);
  // The bounds check comes before the iterators are formed. Widening first keeps the sum from
  // wrapping at 32 bits where size_t is larger.
  ASSERT_LE(std::size_t{offset} + length, ico.size());
  // Given both ends of both ranges, std::equal also fails when the lengths differ.
  EXPECT_TRUE(
      std::equal(ico.begin() + offset, ico.begin() + offset + length, png.begin(), png.end()));
}

}  // namespace
