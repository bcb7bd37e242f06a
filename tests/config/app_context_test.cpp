// The application context that start-up builds: the program's identity, its window and its
// packaging, and a build that stops on a broken constant.
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/generated_assets.h"

namespace kestrova {
namespace {

TEST(AppContext, HoldsTheProgramsIdentityWindowAndPackaging) {
  auto context = build_app_context(generated::web_asset_set());
  const auto& config = context.config;
  EXPECT_EQ(config.identity.product_name, "Kestrova");
  EXPECT_EQ(config.identity.version, "9.4.0");
  EXPECT_EQ(config.identity.identifier, "com.dalvern.kestrova");
  EXPECT_EQ(context.package_info.name, "Kestrova");
  EXPECT_EQ(context.package_info.version, (framework::SemanticVersion{9, 4, 0, "", ""}));
  EXPECT_EQ(context.package_info.build_name, "kestrova");
  EXPECT_TRUE(context.package_info.authors.empty());

  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Kestrova");
  EXPECT_EQ(main.width, 480);
  EXPECT_EQ(main.height, 680);
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.maximizable);
  EXPECT_TRUE(main.minimizable);
  EXPECT_TRUE(main.closable);
  EXPECT_FALSE(main.incognito);
  EXPECT_FALSE(main.skip_taskbar);

  EXPECT_EQ(config.packaging.dev_url, (framework::ParsedUrl{"http", "localhost", 1420, "/"}));
  EXPECT_EQ(config.packaging.frontend_dist, "../dist");
  EXPECT_EQ(config.packaging.icons, std::vector<std::string>{"icons/icon.ico"});
  EXPECT_EQ(config.packaging.external_binaries, std::vector<std::string>{"binaries/rer2-evuder"});
  EXPECT_FALSE(config.security.content_security_policy);
  EXPECT_TRUE(config.plugins.plugins.empty());

  // Until the page paints, the window shows the boot screen's own ground, and the toolkit's
  // lists and tooltips are dark like the page.
  ASSERT_TRUE(config.look.ground);
  EXPECT_TRUE(config.look.dark);
  const auto page = context.assets->get_asset("/index.html");
  ASSERT_TRUE(page);
  const std::string html(page->begin(), page->end());
  const auto boot = html.find("#boot-screen {");
  ASSERT_NE(boot, std::string::npos);
  const auto ground = html.find("background-color: #", boot);
  ASSERT_NE(ground, std::string::npos);
  const auto rgb = std::stoul(html.substr(ground + 19, 6), nullptr, 16);
  EXPECT_EQ(*config.look.ground, (framework::RgbColour{static_cast<std::uint8_t>(rgb >> 16),
                                                       static_cast<std::uint8_t>(rgb >> 8),
                                                       static_cast<std::uint8_t>(rgb)}));

  ASSERT_TRUE(context.assets);
  EXPECT_TRUE(context.assets->get_asset("/index.html"));
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.extra_page_scripts);
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);
  EXPECT_EQ(context.default_window_icon->rgba.data(), generated::WINDOW_ICON_RGBA);

  // The gate's tables travel in the context; their content is tested with the tables.
  EXPECT_EQ(context.authority.catalog.size(), 11u);
  EXPECT_EQ(context.authority.allowed.size(), 92u);
  EXPECT_TRUE(context.authority.denied.empty());
}

TEST(AppContext, ABrokenConstantStopsTheBuild) {
  auto assets = generated::web_asset_set();
  EXPECT_THROW(build_app_context(assets, {.dev_url = "localhost:1420"}), ContextBuildPanic);
  try {
    // Two parts where three are needed. If nothing is thrown, FAIL reports it and leaves the test.
    build_app_context(assets, {.version = "9.4"});
    FAIL() << "a bad version must stop the build";
  } catch (const ContextBuildPanic& e) {
    // The whole message is pinned, including the inner quotes and the wrapper text around the
    // parser's own error.
    EXPECT_STREQ(e.what(),
                 "expected a successful result, got an error: SemverError(\"expected "
                 "MAJOR.MINOR.PATCH\")");
  }
}

}  // namespace
}  // namespace kestrova
