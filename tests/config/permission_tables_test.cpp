// The permission catalog as the plugins define it, and the command table that window `main`
// carries: the carried table must be exactly what the grants give through the catalog.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/allowed_commands.h"
#include "config/permission_catalog.h"

namespace kestrova {
namespace {

using framework::PermissionCatalog;

// Keys of the grants' expansion, each with the number of grants that named it. Written from
// the catalog's records, not from the compact lists the carried table is compiled from.
struct Expanded {
  // Maps "plugin:<name>|<command>" to how often the grants reach it, directly or through a default
  // set; the carried table must hold that many rules under the same key.
  std::map<std::string, std::size_t> allowed;
  std::set<std::string> denied;
};

// The key "core:window" gives "window", while "shell" and the bare "core" contain no "core:"
// prefix and stay as they are.
std::string plugin_name(const std::string& key) {
  return key.starts_with("core:") ? key.substr(5) : key;
}

// It returns void because the ASSERT macros leave a function with a plain return. A failed
// assertion ends only the current call, and whatever was already added to `out` stays there.
void expand(const PermissionCatalog& catalog, const std::string& grant, Expanded& out) {
  // The split is at the last colon because plugin keys can contain one themselves:
  // "core:window:allow-set-icon" gives the key "core:window" and the identifier "allow-set-icon".
  auto colon = grant.rfind(':');
  ASSERT_NE(colon, std::string::npos) << grant;
  auto key = grant.substr(0, colon);
  auto identifier = grant.substr(colon + 1);
  auto plugin = catalog.find(key);
  ASSERT_NE(plugin, catalog.end()) << grant;
  // "default" is no entry in `permissions`; it stands for the plugin's own set and is resolved
  // through its members.
  if (identifier == "default") {
    ASSERT_TRUE(plugin->second.default_set) << grant;
    // A member without a colon belongs to this plugin, so "allow-open" under "shell" becomes
    // "shell:allow-open". A member such as "core:path:default" is already a full grant and passes
    // unchanged, which takes the recursion one level deeper.
    for (const auto& member : plugin->second.default_set->members)
      expand(catalog, member.find(':') == std::string::npos ? key + ":" + member : member, out);
    return;
  }
  auto permission = plugin->second.permissions.find(identifier);
  ASSERT_NE(permission, plugin->second.permissions.end()) << grant;
  // A command reached by two grants counts 2 here, since a new map entry starts at zero and each
  // visit adds one.
  for (const auto& command : permission->second.commands_allowed)
    ++out.allowed["plugin:" + plugin_name(key) + "|" + command];
  // Denials are only collected. They take nothing away from `allowed`, so a caller has to look at
  // both containers.
  for (const auto& command : permission->second.commands_denied)
    out.denied.insert("plugin:" + plugin_name(key) + "|" + command);
}

// The catalog is built on the first call and shared by later ones; `expand` only reads it, so the
// tests can't influence each other through it.
Expanded expand_all(const std::vector<std::string>& grants) {
  static const PermissionCatalog catalog = build_permission_catalog();
  Expanded out;
  // A grant that fails to resolve marks the test as failed, but the loop still goes on to the next
  // grant.
  for (const auto& grant : grants) expand(catalog, grant, out);
  return out;
}

TEST(PermissionCatalog, EveryPluginFollowsTheOneRule) {
  const auto catalog = build_permission_catalog();
  struct Expect {
    // `commands` counts the plugin's commands, not its permissions, and `defaults` counts the
    // members of its default set.
    std::string key;
    std::size_t commands, defaults;
  };
  // The rows must stand in the catalog's own key order, because the loop below walks both in step
  // through `i`.
  const std::vector<Expect> expected = {
      {"core", 0, 9},           {"core:app", 14, 7},   {"core:event", 4, 4},
      {"core:image", 5, 5},     {"core:menu", 22, 22}, {"core:path", 8, 8},
      {"core:resources", 1, 1}, {"core:tray", 11, 11}, {"core:webview", 18, 4},
      {"core:window", 76, 26},  {"shell", 5, 1},
  };
  // This has to be fatal: with more plugins than rows, `expected[i++]` would read past the end.
  ASSERT_EQ(catalog.size(), expected.size());
  std::size_t commands = 0, permissions = 0, i = 0;
  for (const auto& [key, manifest] : catalog) {
    const auto& want = expected[i++];
    SCOPED_TRACE(key);
    EXPECT_EQ(key, want.key);  // byte-wise order, "core" before "core:app"
    // Each command has one "allow-" and one "deny-" permission, so the 76 commands of
    // "core:window" make 152 entries.
    EXPECT_EQ(manifest.permissions.size(), 2 * want.commands);
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.scope_schema);
    ASSERT_TRUE(manifest.default_set);
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    EXPECT_EQ(manifest.default_set->members.size(), want.defaults);
    for (const auto& [identifier, p] : manifest.permissions) {
      EXPECT_EQ(p.identifier, identifier);
      EXPECT_FALSE(p.description || p.scope_allowed || p.scope_denied || p.platforms || p.version);
      const bool allow = identifier.starts_with("allow-");
      // `own` is the list that the identifier's prefix says should be filled; the opposite list
      // must be empty.
      const auto& own = allow ? p.commands_allowed : p.commands_denied;
      // Exactly one command per permission is required before `own[0]` is read below.
      ASSERT_EQ(own.size(), 1u) << identifier;
      EXPECT_TRUE((allow ? p.commands_denied : p.commands_allowed).empty()) << identifier;
      // Rebuilding the identifier from the command checks the naming rule, under which "set_icon"
      // belongs to "allow-set-icon".
      EXPECT_EQ(permission_identifier(allow ? "allow-" : "deny-", own[0]), identifier);
      // The bool adds 1 for an "allow-" entry and 0 for a "deny-" entry, so each command is
      // counted once.
      commands += allow;
    }
    // Members of a plugin's own set are its "allow-" permissions; only "core" refers across.
    for (const auto& member : manifest.default_set->members) {
      if (key == "core") {
        EXPECT_TRUE(member.starts_with("core:") && member.ends_with(":default")) << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-")) << member;
        EXPECT_TRUE(manifest.permissions.contains(member)) << member;
      }
    }
    permissions += manifest.permissions.size();
  }
  // The command column adds up to 164, and twice that is the 328 permissions.
  EXPECT_EQ(commands, 164u);
  EXPECT_EQ(permissions, 328u);
}

TEST(PermissionCatalog, OrderAndIdentifiersAsStored) {
  const auto catalog = build_permission_catalog();
  // Comparing vectors fixes the order as well as the content: the members are not sorted, since
  // "core:path:default" comes before "core:app:default".
  EXPECT_EQ(catalog.at("core").default_set->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(catalog.at("core:app").default_set->members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-orvel-version",
                                      "allow-identifier", "allow-bundle-type",
                                      "allow-register-listener", "allow-remove-listener"}));
  EXPECT_EQ(catalog.at("shell").default_set->members, std::vector<std::string>{"allow-open"});
  EXPECT_TRUE(catalog.at("core").permissions.empty());

  // Byte order inside a plugin: a identifier before its longer extensions.
  const auto& tray = catalog.at("core:tray").permissions;
  auto icon = tray.find("allow-set-icon");
  // Stepping past `end()` with `std::next` would be undefined, so a missing entry must stop the
  // test here.
  ASSERT_NE(icon, tray.end());
  EXPECT_EQ(std::next(icon)->first, "allow-set-icon-as-template");

  EXPECT_EQ(catalog.at("core:menu")
                .permissions.at("allow-set-as-windows-menu-for-nsapp")
                .commands_allowed,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  // Identifiers are unique per plugin only.
  for (const char* key : {"core:image", "core:menu", "core:tray"})
    EXPECT_TRUE(catalog.at(key).permissions.contains("allow-new")) << key;
}

TEST(PermissionExpansion, DefaultSetsAndSingleGrants) {
  auto core = expand_all({"core:default"});
  // The default sets of the nine "core:" plugins have 7+4+5+22+8+1+11+4+26 = 88 members, and no
  // two of them give the same key because the plugin's name is part of it.
  EXPECT_EQ(core.allowed.size(), 88u);
  EXPECT_TRUE(core.denied.empty());

  auto shell = expand_all({"shell:default"});
  EXPECT_EQ(shell.allowed, (std::map<std::string, std::size_t>{{"plugin:shell|open", 1}}));

  // Granting one plugin's "allow-set-icon" touches no other plugin's set_icon.
  auto icon = expand_all({"core:window:allow-set-icon"});
  EXPECT_EQ(icon.allowed, (std::map<std::string, std::size_t>{{"plugin:window|set_icon", 1}}));

  // A deny grant fills only `denied`; the command doesn't appear in `allowed` even with a count of
  // zero.
  auto deny = expand_all({"core:window:deny-set-icon"});
  EXPECT_TRUE(deny.allowed.empty());
  EXPECT_EQ(deny.denied, std::set<std::string>{"plugin:window|set_icon"});
}

TEST(AllowedCommandTable, IsExactlyTheExpansionOfTheMainWindowsGrants) {
  const auto expected = expand_all({MAIN_WINDOW_GRANTS.begin(), MAIN_WINDOW_GRANTS.end()});
  // `expand` never subtracts denials, so `allowed` is the full answer only while no grant denies
  // anything.
  EXPECT_TRUE(expected.denied.empty());

  const auto table = main_window_commands();
  std::map<std::string, std::size_t> carried;
  std::size_t rules = 0;
  for (const auto& entry : table) {
    // The number of rules is stored so that the comparison with `expected.allowed` covers the
    // counts as well as the keys.
    carried[std::string(entry.key)] = entry.rules.size();
    for (const auto& rule : entry.rules) {
      ++rules;
      EXPECT_TRUE(rule.context.is_local()) << entry.key;
      // The single pattern is read by index on the next line, so any other size has to end the
      // test first.
      ASSERT_EQ(rule.window_patterns.size(), 1u) << entry.key;
      EXPECT_EQ(rule.window_patterns[0].text(), "main");
      EXPECT_TRUE(rule.webview_patterns.empty());
      EXPECT_FALSE(rule.scope_id);
    }
  }
  EXPECT_EQ(carried, expected.allowed);
  EXPECT_EQ(table.size(), 92u);
  // Of the 92 keys, 90 carry one rule and the two event commands below carry two each: 90 + 4 =
  // 94. Rules from overlapping grants are kept side by side, not merged.
  EXPECT_EQ(rules, 94u);
  EXPECT_EQ(carried.at("plugin:event|listen"), 2u);
  EXPECT_EQ(carried.at("plugin:event|unlisten"), 2u);
}

TEST(AllowedCommandTable, CommandsWithoutAKey) {
  const auto table = main_window_commands();
  std::map<std::string, std::vector<std::string>> missing;
  for (const auto& [key, manifest] : build_permission_catalog())
    for (const auto& [identifier, p] : manifest.permissions)
      for (const auto& command : p.commands_allowed)
        if (!table.find("plugin:" + plugin_name(key) + "|" + command))
          missing[key].push_back(command);

  // A plugin appears here only if at least one of its commands has no key. "core:menu" and
  // "core:tray", for example, are absent because the table covers all their commands.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"core:app",
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"core:window",
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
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
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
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
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
      {"shell", {"kill", "open", "stdin_write"}},
  };
  EXPECT_EQ(missing, expected);
  std::size_t count = 0;
  for (const auto& [key, commands] : missing) count += commands.size();
  // 7 + 14 + 48 + 3 = 72, which is also the 164 commands of the catalog less the 92 keys of the
  // table.
  EXPECT_EQ(count, 72u);
}

TEST(AccessAuthority, CompanionTablesAreEmpty) {
  const auto authority = build_access_authority();
  EXPECT_EQ(authority.catalog.size(), 11u);
  // The authority must carry as many allowed keys as the table the tests above compare with the
  // grants.
  EXPECT_EQ(authority.allowed.size(), 92u);
  EXPECT_TRUE(authority.denied.empty());
  EXPECT_TRUE(authority.command_scopes.empty());
  EXPECT_TRUE(authority.command_scope_cache.empty());
  EXPECT_TRUE(authority.global_scopes.empty());
  EXPECT_TRUE(authority.global_scope_cache.empty());
  EXPECT_FALSE(authority.has_app_manifest);
}

}  // namespace
}  // namespace kestrova
