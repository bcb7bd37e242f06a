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

webapp::WindowDefinition main_window() {
  webapp::WindowDefinition main;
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

webapp::AppContext build_app_context(webapp::WebAssetSet assets,
                                     const ContextConstants& constants) {
  webapp::AppContext context;

  // 1. Configuration records.
  auto& config = context.config;
  config.identity = {std::string(PRODUCT_NAME), std::string(constants.version),
                     std::string(APP_IDENTIFIER)};
  config.windows.push_back(main_window());
  auto dev_url = webapp::parse_url(constants.dev_url);
  if (!dev_url.url) expectation_failed("UrlParse(\"" + dev_url.error + "\")");
  config.packaging.dev_url = *dev_url.url;
  config.packaging.frontend_dist = "../dist";
  config.packaging.icons = {"icons/icon.ico"};
  config.packaging.external_binaries = {"binaries/rer2-evuder"};

  // 2. The asset provider owns nothing but views of constant data.
  context.assets = std::make_unique<webapp::EmbeddedAssets>(assets);

  // 3. Package information.
  std::string version_text(constants.version);
  auto version = webapp::parse_semantic_version(version_text);
  if (!version.version) expectation_failed("SemverError(\"" + version.error + "\")");
  auto& package = context.package_info;
  package.name = std::string(PRODUCT_NAME);
  package.version = *version.version;
  package.build_name.resize(PRODUCT_NAME.size());
  std::transform(PRODUCT_NAME.begin(), PRODUCT_NAME.end(), package.build_name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  // 4-6. The permission catalog and window main's resolved command table.
  context.authority = build_access_authority();

  // 7. The rest of the record.
  context.app_icon.reset();
  context.default_window_icon =
      webapp::IconImage{std::span<const std::uint8_t>(generated::WINDOW_ICON_RGBA), 32, 32};
  context.extra_page_scripts.reset();
  return context;
}

}  // namespace kestrova
