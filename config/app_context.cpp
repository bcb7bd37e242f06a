#include "config/app_context.h"

#include <algorithm>
#include <cctype>

#include "config/allowed_commands.h"
#include "config/generated_assets.h"
#include "src/framework/embedded_assets.h"

namespace kestrova {

namespace {

[[noreturn]] void expectation_failed(const std::string& debug_error) {
  throw ContextBuildPanic("expected a successful result, got an error: " + debug_error);
}

framework::WindowDefinition main_window() {
  framework::WindowDefinition main;
  main.label = "main";
  main.create = true;
  main.url = "index.html";
  main.width = 480;
  main.height = 680;
  main.resizable = false;
  main.maximizable = false;
  main.title = std::string(PRODUCT_NAME);
  return main;
}

}  // namespace

framework::AppContext build_app_context(framework::WebAssetSet assets,
                                        const ContextConstants& constants) {
  framework::AppContext context;

  auto& config = context.config;
  config.identity = {std::string(PRODUCT_NAME), std::string(constants.version),
                     std::string(APP_IDENTIFIER)};
  // The page (ui/src/lib/pageBridge.ts) is written against these names.
  config.page = {"kestrova", "kestrova", "__KESTROVA_BRIDGE__", "__KESTROVA_EMIT__"};
  // The page is dark from its boot screen on: until it first paints, the window shows the boot
  // screen's ground (ui/index.html), and the toolkit's lists and tooltips are dark like it.
  config.look = {framework::RgbColour{0x07, 0x08, 0x0d}, true};
  config.windows.push_back(main_window());
  // The development address is parsed before the version, so a broken one is the error the
  // build stops with.
  auto dev_url = framework::parse_url(constants.dev_url);
  if (!dev_url) expectation_failed("UrlParse(\"" + dev_url.error().message + "\")");
  config.packaging.dev_url = *dev_url;
  config.packaging.frontend_dist = "../dist";
  config.packaging.icons = {"icons/icon.ico"};
  config.packaging.external_binaries = {"binaries/rer2-evuder"};

  // The provider owns nothing but views of constant data, so it costs no copy of the page.
  context.assets = std::make_unique<framework::EmbeddedAssets>(assets);

  std::string version_text(constants.version);
  auto version = framework::parse_semantic_version(version_text);
  if (!version) expectation_failed("SemverError(\"" + version.error().message + "\")");
  auto& package = context.package_info;
  package.name = std::string(PRODUCT_NAME);
  package.version = *version;
  package.build_name.resize(PRODUCT_NAME.size());
  std::transform(PRODUCT_NAME.begin(), PRODUCT_NAME.end(), package.build_name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  // The permission catalog and window main's command table, resolved once here so that no page
  // call pays for it; the program has no icon of its own beyond the window's, and no page script
  // beyond the bridge.
  context.authority = build_access_authority();
  context.app_icon.reset();
  context.default_window_icon =
      framework::IconImage{std::span<const std::uint8_t>(generated::WINDOW_ICON_RGBA), 32, 32};
  context.extra_page_scripts.reset();
  return context;
}

}  // namespace kestrova
