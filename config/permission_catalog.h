// The permissions that the framework's plugins define for page calls: every command of a plugin
// gives one "allow-" and one "deny-" permission, and each plugin has one default set. Written
// down once as command lists; the records are generated from them by that rule.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "src/framework/access.h"

namespace kestrova {

// One row of the source table, holding views and no text of its own. The name arrays below last as
// long as the program, which keeps the spans valid; build_permission_catalog copies the texts into
// std::string, so the finished catalog does not refer back to them.
struct PluginSource {
  // Becomes the manifest's key in the catalog map. The catalog is filled with emplace, so a second
  // row with the same key would be dropped and the first kept. In "core:window:allow-set-icon" the
  // part to match here is "core:window", and "allow-set-icon" is the identifier inside that
  // plugin.
  std::string_view key;
  // May be empty, as for "core": the manifest then has no permissions and just a default set. With
  // n commands the manifest gets 2n permissions, provided that no two names become equal once "_"
  // is written as "-".
  std::span<const std::string_view> commands;  // ascending
  // Default-set members in their stored order: a command name stands for its "allow-"
  // permission; a text with a colon refers to another plugin's permission ("core:app:default").
  std::span<const std::string_view> default_members;
};

namespace catalog_data {

using Names = std::string_view;

// Nine references, one for each key in PLUGIN_SOURCES that starts with "core:". Each has a colon,
// so it is stored as written, with no "allow-" before it. A new core plugin has to be added here
// as well for "core:default" to refer to it; shell is not part of this set and needs grants of its
// own.
inline constexpr Names CORE_DEFAULT[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

inline constexpr Names APP[] = {"app_hide",
                                "app_show",
                                "bundle_type",
                                "default_window_icon",
                                "fetch_data_store_identifiers",
                                "identifier",
                                "name",
                                "orvel_version",
                                "register_listener",
                                "remove_data_store",
                                "remove_listener",
                                "set_app_theme",
                                "set_dock_visibility",
                                "version"};
// Half of APP, seven of fourteen. Hiding and showing the app, the theme, dock visibility, the
// default window icon and the two data store commands are outside the default set and have to be
// granted by name.
inline constexpr Names APP_DEFAULT[] = {"version",        "name",        "orvel_version",
                                        "identifier",     "bundle_type", "register_listener",
                                        "remove_listener"};

inline constexpr Names EVENT[] = {"emit", "emit_to", "listen", "unlisten"};
// The same four names as EVENT. The order here has no influence on which permissions exist, but it
// is the order in which the set's members are stored.
inline constexpr Names EVENT_DEFAULT[] = {"listen", "unlisten", "emit", "emit_to"};

inline constexpr Names IMAGE[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// The same five names as IMAGE, so "core:image:default" leaves none of the plugin's commands out.
// A command added to IMAGE stays outside the default set until it is written here too.
inline constexpr Names IMAGE_DEFAULT[] = {"new", "from_bytes", "from_path", "rgba", "size"};

// Twenty-two commands, 44 permissions. "_" sorts before the lower-case letters, which puts
// "set_as_window_menu" ahead of "set_as_windows_menu_for_nsapp": the two part at "_" against "s".
inline constexpr Names MENU[] = {"append",
                                 "create_default",
                                 "get",
                                 "insert",
                                 "is_checked",
                                 "is_enabled",
                                 "items",
                                 "new",
                                 "popup",
                                 "prepend",
                                 "remove",
                                 "remove_at",
                                 "set_accelerator",
                                 "set_as_app_menu",
                                 "set_as_help_menu_for_nsapp",
                                 "set_as_window_menu",
                                 "set_as_windows_menu_for_nsapp",
                                 "set_checked",
                                 "set_enabled",
                                 "set_icon",
                                 "set_text",
                                 "text"};
// Holds the same 22 names as MENU. Members are made from the text alone and are not compared with
// MENU, so a name has to be spelled the same in both lists: "set_as_app_menu" here becomes
// "allow-set-as-app-menu", the identifier that the command itself produces.
inline constexpr Names MENU_DEFAULT[] = {"new",
                                         "append",
                                         "prepend",
                                         "insert",
                                         "remove",
                                         "remove_at",
                                         "items",
                                         "get",
                                         "popup",
                                         "create_default",
                                         "set_as_app_menu",
                                         "set_as_window_menu",
                                         "text",
                                         "set_text",
                                         "is_enabled",
                                         "set_enabled",
                                         "set_accelerator",
                                         "set_as_windows_menu_for_nsapp",
                                         "set_as_help_menu_for_nsapp",
                                         "is_checked",
                                         "set_checked",
                                         "set_icon"};

inline constexpr Names PATH[] = {"basename", "dirname",   "extname", "is_absolute",
                                 "join",     "normalize", "resolve", "resolve_directory"};
inline constexpr Names PATH_DEFAULT[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};

// Serves as both lists in the "core:resources" row, so the command and the default member are the
// same text. A command added here would join the default set at once; one that should stay out
// needs a separate default list.
inline constexpr Names RESOURCES[] = {"close"};

// Eleven commands. Names such as "new" and "set_icon" also occur in other plugins, which causes no
// clash because each plugin's permissions sit in its own manifest: "core:tray:allow-set-icon" and
// "core:window:allow-set-icon" are two different references.
inline constexpr Names TRAY[] = {"get_by_id",
                                 "new",
                                 "remove_by_id",
                                 "set_icon",
                                 "set_icon_as_template",
                                 "set_menu",
                                 "set_show_menu_on_left_click",
                                 "set_temp_dir_path",
                                 "set_title",
                                 "set_tooltip",
                                 "set_visible"};
inline constexpr Names TRAY_DEFAULT[] = {"new",
                                         "get_by_id",
                                         "remove_by_id",
                                         "set_icon",
                                         "set_menu",
                                         "set_tooltip",
                                         "set_title",
                                         "set_visible",
                                         "set_temp_dir_path",
                                         "set_icon_as_template",
                                         "set_show_menu_on_left_click"};

inline constexpr Names WEBVIEW[] = {"clear_all_browsing_data",
                                    "create_webview",
                                    "create_webview_window",
                                    "get_all_webviews",
                                    "internal_toggle_devtools",
                                    "print",
                                    "reparent",
                                    "set_webview_auto_resize",
                                    "set_webview_background_color",
                                    "set_webview_focus",
                                    "set_webview_position",
                                    "set_webview_size",
                                    "set_webview_zoom",
                                    "webview_close",
                                    "webview_hide",
                                    "webview_position",
                                    "webview_show",
                                    "webview_size"};
// Four of the eighteen: three queries and internal_toggle_devtools. The commands that create,
// close, move, resize, show or hide a web view and the one that clears browsing data stay outside,
// so "core:default" does not bring them to a window.
inline constexpr Names WEBVIEW_DEFAULT[] = {"get_all_webviews", "webview_position", "webview_size",
                                            "internal_toggle_devtools"};

// Seventy-six commands, 152 permissions. The sort order needs care where names look alike:
// "set_max_size" comes before "set_maximizable" because "_" is less than "i", and "set_size"
// before "set_size_constraints" because the shorter name ends first.
inline constexpr Names WINDOW[] = {"available_monitors",
                                   "center",
                                   "close",
                                   "create",
                                   "current_monitor",
                                   "cursor_position",
                                   "destroy",
                                   "get_all_windows",
                                   "hide",
                                   "inner_position",
                                   "inner_size",
                                   "internal_toggle_maximize",
                                   "is_always_on_top",
                                   "is_closable",
                                   "is_decorated",
                                   "is_enabled",
                                   "is_focused",
                                   "is_fullscreen",
                                   "is_maximizable",
                                   "is_maximized",
                                   "is_minimizable",
                                   "is_minimized",
                                   "is_resizable",
                                   "is_visible",
                                   "maximize",
                                   "minimize",
                                   "monitor_from_point",
                                   "outer_position",
                                   "outer_size",
                                   "primary_monitor",
                                   "request_user_attention",
                                   "scale_factor",
                                   "set_always_on_bottom",
                                   "set_always_on_top",
                                   "set_background_color",
                                   "set_badge_count",
                                   "set_badge_label",
                                   "set_closable",
                                   "set_content_protected",
                                   "set_cursor_grab",
                                   "set_cursor_icon",
                                   "set_cursor_position",
                                   "set_cursor_visible",
                                   "set_decorations",
                                   "set_effects",
                                   "set_enabled",
                                   "set_focus",
                                   "set_focusable",
                                   "set_fullscreen",
                                   "set_icon",
                                   "set_ignore_cursor_events",
                                   "set_max_size",
                                   "set_maximizable",
                                   "set_min_size",
                                   "set_minimizable",
                                   "set_overlay_icon",
                                   "set_position",
                                   "set_progress_bar",
                                   "set_resizable",
                                   "set_shadow",
                                   "set_simple_fullscreen",
                                   "set_size",
                                   "set_size_constraints",
                                   "set_skip_taskbar",
                                   "set_theme",
                                   "set_title",
                                   "set_title_bar_style",
                                   "set_visible_on_all_workspaces",
                                   "show",
                                   "start_dragging",
                                   "start_resize_dragging",
                                   "theme",
                                   "title",
                                   "toggle_maximize",
                                   "unmaximize",
                                   "unminimize"};
// Twenty-six of the 76 commands: 25 that read window or monitor state, and
// internal_toggle_maximize. The "set_" commands are absent, which is why MAIN_WINDOW_GRANTS names
// "core:window:allow-set-icon" and "core:window:allow-set-overlay-icon" beside "core:default". The
// plain toggle_maximize is a separate command and not a member.
inline constexpr Names WINDOW_DEFAULT[] = {"get_all_windows",    "scale_factor",
                                           "inner_position",     "outer_position",
                                           "inner_size",         "outer_size",
                                           "is_fullscreen",      "is_minimized",
                                           "is_maximized",       "is_focused",
                                           "is_decorated",       "is_resizable",
                                           "is_maximizable",     "is_minimizable",
                                           "is_closable",        "is_visible",
                                           "is_enabled",         "title",
                                           "current_monitor",    "primary_monitor",
                                           "monitor_from_point", "available_monitors",
                                           "cursor_position",    "theme",
                                           "is_always_on_top",   "internal_toggle_maximize"};

inline constexpr Names SHELL[] = {"execute", "kill", "open", "spawn", "stdin_write"};
// "open" alone is in the default set. Window main is not granted "shell:default" but
// "shell:allow-execute" and "shell:allow-spawn", so its grants do not include open, kill or
// stdin_write.
inline constexpr Names SHELL_DEFAULT[] = {"open"};

}  // namespace catalog_data

// In ascending byte order of the keys, "core" before "core:app".
inline constexpr std::array<PluginSource, 11> PLUGIN_SOURCES = {{
    {"core", {}, catalog_data::CORE_DEFAULT},
    {"core:app", catalog_data::APP, catalog_data::APP_DEFAULT},
    {"core:event", catalog_data::EVENT, catalog_data::EVENT_DEFAULT},
    {"core:image", catalog_data::IMAGE, catalog_data::IMAGE_DEFAULT},
    {"core:menu", catalog_data::MENU, catalog_data::MENU_DEFAULT},
    {"core:path", catalog_data::PATH, catalog_data::PATH_DEFAULT},
    {"core:resources", catalog_data::RESOURCES, catalog_data::RESOURCES},
    {"core:tray", catalog_data::TRAY, catalog_data::TRAY_DEFAULT},
    {"core:webview", catalog_data::WEBVIEW, catalog_data::WEBVIEW_DEFAULT},
    {"core:window", catalog_data::WINDOW, catalog_data::WINDOW_DEFAULT},
    {"shell", catalog_data::SHELL, catalog_data::SHELL_DEFAULT},
}};

// Ends in "-" so that prefix and command read as one hyphenated identifier. It must differ from
// DENY_PREFIX: allow and deny permissions share one map per plugin, and with equal prefixes the
// deny record would find its identifier taken and be dropped.
inline constexpr std::string_view ALLOW_PREFIX = "allow-";
inline constexpr std::string_view DENY_PREFIX = "deny-";

// The identifier rule: the prefix, then the command with each "_" written as "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

framework::PermissionCatalog build_permission_catalog();

}  // namespace kestrova
