#include "src/framework/image_resources.h"

#include <algorithm>

#include "src/framework/framework.h"

namespace framework {

namespace {

std::optional<std::uint32_t> dimension(const nlohmann::json& arguments, const char* name) {
  auto it = arguments.find(name);
  auto number = it == arguments.end() ? std::nullopt : whole_number(*it);
  if (!number) return std::nullopt;
  auto value = *number;
  if (value == 0 || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

base::Result<RgbaImage, ImageArgumentError> image_from_arguments(const nlohmann::json& arguments) {
  auto width = dimension(arguments, "width");
  if (!width)
    return base::fail(ImageArgumentError{"width", "expected a whole number of pixels above 0"});
  auto height = dimension(arguments, "height");
  if (!height)
    return base::fail(ImageArgumentError{"height", "expected a whole number of pixels above 0"});
  auto rgba = arguments.find("rgba");
  if (rgba == arguments.end() || !rgba->is_array())
    return base::fail(ImageArgumentError{"rgba", "expected an array of byte values"});

  std::size_t expected = 0;
  if (__builtin_mul_overflow(std::size_t{*width}, std::size_t{*height}, &expected) ||
      __builtin_mul_overflow(expected, std::size_t{4}, &expected))
    return base::fail(
        ImageArgumentError{"rgba", "width x height x 4 bytes is more than memory can hold"});
  if (expected != rgba->size())
    return base::fail(
        ImageArgumentError{"rgba", "expected width x height x 4 = " + std::to_string(expected) +
                                       " bytes, got " + std::to_string(rgba->size())});

  RgbaImage image{{}, *width, *height};
  image.rgba.reserve(expected);
  for (const auto& value : *rgba) {
    auto byte = whole_number(value);
    if (!byte || *byte > 255)
      return base::fail(ImageArgumentError{"rgba", "expected byte values from 0 to 255"});
    image.rgba.push_back(static_cast<std::uint8_t>(*byte));
  }
  return image;
}

std::uint64_t ImageResources::add(RgbaImage image) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  images_.emplace(id, std::move(image));
  return id;
}

std::optional<RgbaImage> ImageResources::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = images_.find(id);
  if (it == images_.end()) return std::nullopt;
  RgbaImage image = std::move(it->second);
  images_.erase(it);
  return image;
}

std::size_t ImageResources::size() const {
  std::lock_guard lock(mutex_);
  return images_.size();
}

RgbaImage badged_icon(const std::optional<IconImage>& icon, const RgbaImage& badge) {
  RgbaImage out;
  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    out.width = icon->width;
    out.height = icon->height;
    out.rgba.assign(icon->rgba.begin(), icon->rgba.end());
  } else {
    out.width = badge.width;
    out.height = badge.height;
    out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  }
  const std::uint32_t bw = std::max<std::uint32_t>(1, out.width / 2);
  const std::uint32_t bh = std::max<std::uint32_t>(1, out.height / 2);
  const std::uint32_t left = out.width - bw, top = out.height - bh;
  if (badge.width == 0 || badge.height == 0) return out;

  for (std::uint32_t y = 0; y < bh; ++y) {
    for (std::uint32_t x = 0; x < bw; ++x) {
      // Average the badge pixels this pixel covers, weighting colour by alpha so that clear
      // pixels (whose colour means nothing) do not darken the edge.
      const std::uint32_t x0 = x * badge.width / bw,
                          x1 = std::max(x0 + 1, (x + 1) * badge.width / bw);
      const std::uint32_t y0 = y * badge.height / bh,
                          y1 = std::max(y0 + 1, (y + 1) * badge.height / bh);
      double sum[4] = {0, 0, 0, 0};
      for (std::uint32_t sy = y0; sy < y1; ++sy)
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &badge.rgba[(std::size_t{sy} * badge.width + sx) * 4];
          const double a = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * a;
          sum[3] += a;
        }
      const double n = double(x1 - x0) * (y1 - y0);
      const double alpha = sum[3] / n;
      if (alpha <= 0) continue;
      std::uint8_t* d = &out.rgba[(std::size_t{top + y} * out.width + left + x) * 4];
      // Source over, in straight alpha.
      const double da = d[3] / 255.0;
      const double oa = alpha + da * (1 - alpha);
      for (int c = 0; c < 3; ++c) {
        const double src = sum[c] / n;  // premultiplied
        const double value = (src + d[c] * da * (1 - alpha)) / oa;
        d[c] = static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
      }
      d[3] = static_cast<std::uint8_t>(std::clamp(oa * 255 + 0.5, 0.0, 255.0));
    }
  }
  return out;
}

}  // namespace framework
