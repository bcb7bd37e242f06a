// Images handed in by the page: what "plugin:image|new" accepts, that a taken image is gone,
// and the badge laid over a window icon.
#include "src/framework/image_resources.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

using Json = nlohmann::json;

// The default value is not zero, so bytes that were really copied can be told from a buffer that
// was only sized.
Json bytes(std::size_t count, int value = 7) { return Json(std::vector<int>(count, value)); }

TEST(ImageArguments, AcceptsExactlyWidthTimesHeightTimesFourBytes) {
  auto parsed = image_from_arguments({{"rgba", bytes(2 * 3 * 4)}, {"width", 2}, {"height", 3}});
  ASSERT_TRUE(parsed.has_value());
  const auto& image = parsed.value();
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 3u);
  EXPECT_EQ(image.rgba, std::vector<std::uint8_t>(24, 7));
}

TEST(ImageArguments, RefusesWhatDoesNotFit) {
  // A typed array arrives as an object of numbered members; it is no byte array.
  Json typed_array = Json::object();
  for (int i = 0; i < 4; ++i) typed_array[std::to_string(i)] = 1;
  const std::uint64_t big = 1ull << 31;
  struct Case {
    const char* what;
    Json arguments;
    const char* argument;
  };
  const Case cases[] = {
      {"one byte short", {{"rgba", bytes(15)}, {"width", 2}, {"height", 2}}, "rgba"},
      {"one byte over", {{"rgba", bytes(17)}, {"width", 2}, {"height", 2}}, "rgba"},
      // 2^31 x 2^31 x 4 wraps to 0 in 64 bits, which would match an empty array.
      {"overflowing size", {{"rgba", Json::array()}, {"width", big}, {"height", big}}, "rgba"},
      {"width above 32 bits",
       {{"rgba", Json::array()}, {"width", 1ull << 32}, {"height", 1}},
       "width"},
      {"typed array form", {{"rgba", typed_array}, {"width", 1}, {"height", 1}}, "rgba"},
      {"base64 text", {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}}, "rgba"},
      {"value 256", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}, "rgba"},
      {"negative value", {{"rgba", {1, 2, 3, -1}}, {"width", 1}, {"height", 1}}, "rgba"},
      {"fraction", {{"rgba", {1, 2, 3, 1.5}}, {"width", 1}, {"height", 1}}, "rgba"},
      {"numeric text", {{"rgba", {1, 2, 3, "4"}}, {"width", 1}, {"height", 1}}, "rgba"},
      {"zero width", {{"rgba", Json::array()}, {"width", 0}, {"height", 5}}, "width"},
      {"negative height", {{"rgba", Json::array()}, {"width", 1}, {"height", -1}}, "height"},
      {"missing height", {{"rgba", bytes(4)}, {"width", 1}}, "height"},
      {"missing rgba", {{"width", 1}, {"height", 1}}, "rgba"},
  };
  for (const auto& c : cases) {
    auto parsed = image_from_arguments(c.arguments);
    ASSERT_FALSE(parsed.has_value()) << c.what;
    EXPECT_EQ(parsed.error().argument, c.argument) << c.what;
  }
}

// Taking an image removes it: the second take of the same id finds nothing, the other image stays,
// and an id that was not handed out gives an empty result as well.
TEST(ImageResources, ATakenImageIsGone) {
  ImageResources images;
  auto first = images.add({{1, 2, 3, 4}, 1, 1});
  auto second = images.add({{5, 6, 7, 8}, 1, 1});
  EXPECT_NE(first, second);
  auto taken = images.take(first);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(images.take(first));
  EXPECT_EQ(images.size(), 1u);
  EXPECT_FALSE(images.take(999));
}

// Repeats one RGBA pixel, so the result holds pixels * 4 bytes.
std::vector<std::uint8_t> filled(std::size_t pixels, std::array<std::uint8_t, 4> px) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), px.begin(), px.end());
  return out;
}

// The quarter of a 32 x 32 icon covers x and y from 16 to 31. The 32 x 32 badge is scaled to 16 x
// 16 to fit, so its opaque left half lands on x 16 to 23 and its clear half on x 24 to 31.
TEST(BadgedIcon, LaysTheBadgeOverTheLowerRightQuarter) {
  const auto icon_pixels = filled(32 * 32, {200, 0, 0, 255});
  const IconImage icon{icon_pixels, 32, 32};
  // Left half of the badge opaque blue, right half clear: only the quarter's left half changes.
  RgbaImage badge{{}, 32, 32};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      std::array<std::uint8_t, 4> px = x < 16 ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                                              : std::array<std::uint8_t, 4>{9, 9, 9, 0};
      badge.rgba.insert(badge.rgba.end(), px.begin(), px.end());
    }
  auto out = badged_icon(icon, badge);
  ASSERT_EQ(out.width, 32u);
  ASSERT_EQ(out.rgba.size(), 4096u);
  // Rows run from the top with 4 bytes a pixel, so (16, 16) starts at byte (16 * 32 + 16) * 4 =
  // 2112. The bytes are widened to int so that a failed check prints numbers, not characters.
  auto at = [&](int x, int y) {
    const auto* p = &out.rgba[(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // The first two points lie outside the quarter, the next two are opposite corners of the blue
  // half, and the last two lie under the clear half, whose colour 9 must not show.
  EXPECT_EQ(at(0, 0), (std::array<int, 4>{200, 0, 0, 255}));
  EXPECT_EQ(at(15, 31), (std::array<int, 4>{200, 0, 0, 255}));
  EXPECT_EQ(at(16, 16), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(23, 31), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(24, 16), (std::array<int, 4>{200, 0, 0, 255}));
  EXPECT_EQ(at(31, 31), (std::array<int, 4>{200, 0, 0, 255}));

  // Half-covered pixels blend; a clear icon takes the badge's own colour.
  RgbaImage half{filled(4, {0, 0, 255, 128}), 2, 2};
  const auto clear_pixels = filled(4, {0, 0, 0, 0});
  auto blended = badged_icon(IconImage{icon_pixels, 32, 32}, half);
  // With alpha 128 the icon keeps 127/255 of its colour: red is 200 * 127 / 255 = 99.6, rounded to
  // 100, and blue is 255 * 128 / 255 = 128.
  EXPECT_EQ(blended.rgba[(31 * 32 + 31) * 4 + 0], 100);  // red halves
  EXPECT_EQ(blended.rgba[(31 * 32 + 31) * 4 + 2], 128);
  auto on_clear = badged_icon(IconImage{clear_pixels, 2, 2}, half);
  // In a 2 x 2 icon the lower right quarter is pixel 3 alone. Its blue stays 255 and is not
  // darkened by the clear pixel beneath, while the alpha becomes the badge's 128. Pixel 0 is
  // outside the quarter and stays clear.
  EXPECT_EQ(on_clear.rgba[3 * 4 + 2], 255);
  EXPECT_EQ(on_clear.rgba[3 * 4 + 3], 128);
  EXPECT_EQ(on_clear.rgba[0 * 4 + 3], 0);
}

}  // namespace
}  // namespace framework
