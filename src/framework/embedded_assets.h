// The page asset provider over a WebAssetSet kept in the program's constant data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "src/framework/context.h"

namespace framework {

// Keeps every file brotli-compressed and decodes it afresh on each request: the page is
// small and asked for a handful of times per run, while a decoded copy would stay resident for
// the life of the process. Holds only views, never changes, so it is safe from any thread.
class EmbeddedAssets : public AssetProvider {
 public:
  explicit EmbeddedAssets(WebAssetSet set) : set_(set) {}

  // The decoded file for an exact key (byte-wise: case counts, "/" included), or nothing when
  // the key is absent or its stream does not decode. The two are deliberately alike.
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override;

  // Every entry with its stored (compressed) bytes, in the set's order.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets()
      const override;

  // The set's script hashes, then the page's own list if the set has one for `page_key`.
  std::vector<ContentHash> content_hashes(std::string_view page_key) const override;

 private:
  WebAssetSet set_;
};

// Decodes one complete brotli stream. Nothing when the stream is corrupt, truncated, or
// followed by stray bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace framework
