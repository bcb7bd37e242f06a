// Images that a page hands to the framework (for a window's overlay badge, say), kept under a
// numeric id until a command takes them, and the pixel work done on them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "src/base/result.h"
#include "src/framework/context.h"

namespace framework {

// Straight (not premultiplied) RGBA, rows top to bottom.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Reads the arguments of "plugin:image|new": `rgba` as an array of byte values, `width` and
// `height` whose product times four is exactly the number of bytes. Answers the problem, named
// by argument, when they do not fit.
struct ImageArgumentError {
  std::string argument;
  std::string problem;
};
base::Result<RgbaImage, ImageArgumentError> image_from_arguments(const nlohmann::json& arguments);

class ImageResources {
 public:
  std::uint64_t add(RgbaImage image);
  // Hands the image over and forgets it: whoever takes it keeps its own copy, so images made
  // for one use never pile up.
  std::optional<RgbaImage> take(std::uint64_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, RgbaImage> images_;
  std::uint64_t next_id_ = 1;
};

// `icon` with `badge` scaled to half its size laid over its lower right quarter, the way a
// taskbar draws an overlay. Without an icon the badge lies on a clear square of its own size.
RgbaImage badged_icon(const std::optional<IconImage>& icon, const RgbaImage& badge);

}  // namespace framework
