// The page's badge path through the bridge: pixels become an image resource, the resource
// becomes a window's overlay and is released as it is taken.
#include <gtest/gtest.h>

#include "src/framework/testing.h"

namespace framework {
namespace {

using testing::TestApp;

// The default count is exactly 32 x 32 x 4 = 4096; another count makes the pixels disagree with
// the width and height, which stay fixed.
Json badge_arguments(std::size_t bytes = 32 * 32 * 4) {
  return {{"rgba", std::vector<int>(bytes, 255)}, {"width", 32}, {"height", 32}};
}

TEST(OverlayIcon, AnImageIsSetOnceAndThenReleased) {
  TestApp t;
  auto made = t.call("plugin:image|new", badge_arguments());
  ASSERT_EQ(made["ok"], true) << made;
  ASSERT_TRUE(made["value"].is_number_unsigned());
  EXPECT_EQ(t.core().images().size(), 1u);

  EXPECT_EQ(t.call("plugin:window|set_overlay_icon", {{"label", "main"}, {"value", made["value"]}}),
            (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(t.core().images().size(), 0u);
  // The first call took the image, so the same id now finds nothing and the error repeats it. This
  // refused call must leave no overlay behind, or the count of three below would be four.
  auto again =
      t.call("plugin:window|set_overlay_icon", {{"label", "main"}, {"value", made["value"]}});
  EXPECT_EQ(again["error"], "no image resource with id " + made["value"].dump());

  // A missing value and an explicit null are both accepted and mean an overlay without an image.
  EXPECT_EQ(t.call("plugin:window|set_overlay_icon", {{"label", "main"}})["ok"], true);
  EXPECT_EQ(t.call("plugin:window|set_overlay_icon", {{"label", "main"}, {"value", nullptr}})["ok"],
            true);

  // The records stand in call order: the image first, then the two calls that carried none.
  auto overlays = t.overlays();
  ASSERT_EQ(overlays.size(), 3u);
  EXPECT_EQ(overlays[0].first, "main");
  ASSERT_TRUE(overlays[0].second);
  EXPECT_EQ(overlays[0].second->width, 32u);
  EXPECT_EQ(overlays[0].second->rgba.size(), 4096u);
  EXPECT_FALSE(overlays[1].second);
  EXPECT_FALSE(overlays[2].second);
}

TEST(OverlayIcon, BadCallsAreAnsweredWithAnError) {
  TestApp t;
  // 4095 bytes are one short of the size, so the error names the argument in backquotes and
  // nothing is stored.
  auto short_image = t.call("plugin:image|new", badge_arguments(4095));
  EXPECT_EQ(short_image["ok"], false);
  EXPECT_NE(short_image["error"].get<std::string>().find("`rgba`"), std::string::npos);
  EXPECT_EQ(t.core().images().size(), 0u);

  auto id = t.call("plugin:image|new", badge_arguments())["value"];
  // The first two rows carry the id of a stored image, so only the missing or non-text label can
  // be the reason for the refusal. The next two have a good label and a value that cannot be an
  // id.
  const Json calls[] = {
      {{"value", id}},
      {{"label", 5}, {"value", id}},
      {{"label", "main"}, {"value", "1"}},
      {{"label", "main"}, {"value", -1}},
      {{"label", "other"}},
  };
  for (const auto& arguments : calls) {
    auto answer = t.call("plugin:window|set_overlay_icon", arguments);
    EXPECT_EQ(answer["ok"], false) << arguments;
    EXPECT_TRUE(answer["error"].is_string()) << arguments;
  }
  EXPECT_TRUE(t.overlays().empty());
}

}  // namespace
}  // namespace framework
