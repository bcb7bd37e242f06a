// The build-time description of an application: who it is, which windows it opens, where its
// page comes from and what the page may call. An application fills one of these once, before
// the framework exists, and hands it to build_application; nothing changes it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/framework/access.h"
#include "src/framework/parse.h"

namespace framework {

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string build_name;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// Window options, in the framework's own order, with the framework's defaults.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
};

struct PackagingSettings {
  ParsedUrl dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  std::vector<std::string> external_binaries;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
};

struct PluginSettings {
  std::map<std::string, std::string> plugins;
};

// The names under which the page and the framework meet: the page origin's scheme, the view's
// script message handler, and the page globals that carry the bridge key and host events. The
// page is written against them, so an application with a page of its own sets them; these
// defaults are the framework's own.
struct PageNames {
  std::string scheme = "webapp";
  std::string message_handler = "webapp";
  std::string bridge_global = "__WEBAPP_BRIDGE__";
  std::string emit_global = "__WEBAPP_EMIT__";
};

struct RgbColour {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

// What the toolkit draws around the page, for a page with a look of its own: the ground that
// the window and its view show until the page first paints, and whether the toolkit's own
// pop-ups (drop-down lists, tooltips) take the theme's dark variant. Left at the defaults, the
// toolkit keeps its own look.
struct ToolkitLook {
  std::optional<RgbColour> ground;
  bool dark = false;
};

struct AppConfig {
  AppIdentity identity;
  PageNames page;
  ToolkitLook look;
  std::vector<WindowDefinition> windows;
  PackagingSettings packaging;
  SecuritySettings security;
  PluginSettings plugins;
};

// ---- the embedded page ----

// One file of the page, compressed as a single brotli stream, living in constant data.
struct WebAsset {
  std::span<const std::uint8_t> brotli;
};

struct WebAssetEntry {
  std::string_view key;  // "/" + path inside the page build's output
  WebAsset asset;
};

enum class HashKind { Script, Style };

struct ContentHash {
  HashKind kind;
  std::string_view text;  // "'sha256-...'"
};

struct PageHashes {
  std::string_view page_key;
  std::span<const ContentHash> hashes;
};

// Refers to constant data only; copying it copies three views.
struct WebAssetSet {
  std::span<const WebAssetEntry> path_map;
  std::span<const ContentHash> script_hashes;
  std::span<const PageHashes> page_hashes;
};

// What the page asset server reads. Implementations must be safe to call from several
// threads at once.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void on_startup() {}
  virtual std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const = 0;
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets()
      const = 0;
  virtual std::vector<ContentHash> content_hashes(std::string_view page_key) const = 0;
};

// 32x32 straight RGBA, rows top to bottom, referring to constant data.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  AppConfig config;
  std::unique_ptr<AssetProvider> assets;
  PackageInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<IconImage> default_window_icon;
  AccessAuthority authority;
  std::optional<std::vector<std::string_view>> extra_page_scripts;
};

}  // namespace framework
