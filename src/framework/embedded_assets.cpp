#include "src/framework/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace framework {
namespace {

struct DecoderRelease {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderRelease>;

constexpr std::size_t CHUNK = 4096;

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stream.size());  // the file is at least about as big as its stream
  std::array<std::uint8_t, CHUNK> buffer;

  // The stream is fed in slices of at most CHUNK bytes straight from constant data, and
  // decoded through a CHUNK-sized buffer, so decoding needs no memory of its own beyond that.
  std::size_t fed = 0;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = 0;
  for (;;) {
    if (available_in == 0 && fed < stream.size()) {
      next_in = stream.data() + fed;
      available_in = std::min(CHUNK, stream.size() - fed);
      fed += available_in;
    }
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.insert(out.end(), buffer.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // One complete stream is the whole asset; anything after it means the data is not
        // what the packer wrote.
        if (available_in != 0 || fed != stream.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (fed == stream.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get_asset(std::string_view key) const {
  for (const auto& entry : set_.path_map)
    if (entry.key == key) return brotli_decode(entry.asset.brotli);
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
EmbeddedAssets::list_assets() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> assets;
  assets.reserve(set_.path_map.size());
  for (const auto& entry : set_.path_map) assets.emplace_back(entry.key, entry.asset.brotli);
  return assets;
}

std::vector<ContentHash> EmbeddedAssets::content_hashes(std::string_view page_key) const {
  std::vector<ContentHash> hashes(set_.script_hashes.begin(), set_.script_hashes.end());
  for (const auto& page : set_.page_hashes) {
    if (page.page_key == page_key) {
      hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
      break;
    }
  }
  return hashes;
}

}  // namespace framework
