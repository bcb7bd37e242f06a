// What the asset packer generates at build time from the page build output and icons/icon.ico
// (see config/CMakeLists.txt). The data lives in the program's constant data and is used in place.
#pragma once

#include <cstdint>

#include "src/framework/context.h"

namespace kestrova::generated {

// The page: every file of the page build, brotli-compressed, with the script bundle's hash.
framework::WebAssetSet web_asset_set();

// The default window icon: the 32x32 image of icons/icon.ico as straight RGBA, rows top down.
extern const std::uint8_t WINDOW_ICON_RGBA[4096];

}  // namespace kestrova::generated
