#include "config/allowed_commands.h"

#include <algorithm>
#include <stdexcept>

#include "config/permission_catalog.h"

namespace kestrova {

namespace {

// Long enough for the longest key of the catalog; a longer one stops the compilation.
struct KeyText {
  std::array<char, 64> bytes{};
  std::size_t size = 0;

  constexpr void append(std::string_view text) {
    if (size + text.size() > bytes.size()) throw std::length_error("command key too long");
    for (char c : text) bytes[size++] = c;
  }
  constexpr std::string_view view() const { return {bytes.data(), size}; }
};

struct ExpandedKey {
  KeyText key;
  // Number of grants that produced this key; later the length of its slice of RULES.
  std::size_t rules = 0;
  bool denied = false;
};

constexpr const PluginSource& plugin_named(std::string_view key) {
  for (const auto& plugin : PLUGIN_SOURCES)
    if (plugin.key == key) return plugin;
  throw std::invalid_argument("grant names an unknown plugin");
}

// Does `identifier` come from `command` by the identifier rule with `prefix`?
constexpr bool identifies(std::string_view identifier, std::string_view prefix,
                          std::string_view command) {
  // Equal lengths are settled first, so the loop can index identifier without running past its
  // end.
  if (identifier.size() != prefix.size() + command.size() || !identifier.starts_with(prefix))
    return false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    // Identifiers spell underscores as hyphens: command set_title matches the tail set-title.
    char expected = command[i] == '_' ? '-' : command[i];
    if (identifier[prefix.size() + i] != expected) return false;
  }
  return true;
}

// Calls `add(plugin_key, command, denied)` for each command that `grant` names.
template <class Add>
constexpr void expand(std::string_view grant, Add add) {
  auto colon = grant.rfind(':');
  if (colon == std::string_view::npos) throw std::invalid_argument("grant names no plugin");
  const PluginSource& plugin = plugin_named(grant.substr(0, colon));
  auto identifier = grant.substr(colon + 1);
  if (identifier == "default") {
    for (auto member : plugin.default_members) {
      if (member.find(':') != std::string_view::npos)
        expand(member, add);
      else
        add(plugin.key, member, false);
    }
    return;
  }
  for (auto command : plugin.commands) {
    if (identifies(identifier, ALLOW_PREFIX, command)) return add(plugin.key, command, false);
    if (identifies(identifier, DENY_PREFIX, command)) return add(plugin.key, command, true);
  }
  throw std::invalid_argument("grant names an unknown permission");
}

// The commands the grants name, a command named by several grants counted each time.
constexpr std::size_t MOST_GRANTED = [] {
  std::size_t count = 0;
  for (auto grant : MAIN_WINDOW_GRANTS)
    expand(grant, [&count](std::string_view, std::string_view, bool) { ++count; });
  return count;
}();

struct Expansion {
  std::array<ExpandedKey, MOST_GRANTED> keys{};
  std::size_t count = 0;
};

constexpr void add_command(Expansion& out, std::string_view plugin_key, std::string_view command,
                           bool denied) {
  constexpr std::string_view CORE = "core:";
  if (plugin_key.starts_with(CORE)) plugin_key.remove_prefix(CORE.size());
  ExpandedKey entry;
  entry.key.append("plugin:");
  entry.key.append(plugin_key);
  entry.key.append("|");
  entry.key.append(command);
  entry.rules = 1;
  entry.denied = denied;
  out.keys[out.count++] = entry;
}

// Sorted by key, one entry per key, its rules counted over every grant that named it.
constexpr Expansion expand_main_window() {
  Expansion all;
  for (auto grant : MAIN_WINDOW_GRANTS)
    expand(grant, [&all](std::string_view plugin_key, std::string_view command, bool denied) {
      add_command(all, plugin_key, command, denied);
    });
  auto first = all.keys.begin();
  std::sort(first, first + static_cast<std::ptrdiff_t>(all.count),
            [](const ExpandedKey& a, const ExpandedKey& b) { return a.key.view() < b.key.view(); });
  Expansion merged;
  for (std::size_t i = 0; i < all.count; ++i) {
    const auto& entry = all.keys[i];
    if (merged.count > 0 && merged.keys[merged.count - 1].key.view() == entry.key.view()) {
      auto& last = merged.keys[merged.count - 1];
      if (last.denied != entry.denied)
        throw std::invalid_argument("a command is both allowed and denied");
      ++last.rules;
    } else {
      merged.keys[merged.count++] = entry;
    }
  }
  return merged;
}

constexpr Expansion EXPANDED = expand_main_window();

constexpr std::size_t count_keys(bool denied) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < EXPANDED.count; ++i) n += EXPANDED.keys[i].denied == denied;
  return n;
}
constexpr std::size_t count_rules() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < EXPANDED.count; ++i) n += EXPANDED.keys[i].rules;
  return n;
}

static_assert(count_keys(true) == 0,
              "window main is denied nothing; a denied table is not carried");
// With no denied keys, this equals EXPANDED.count, so KEYS can copy the entries index by index
// without filtering.
constexpr std::size_t KEY_COUNT = count_keys(false);
constexpr std::size_t RULE_COUNT = count_rules();

constexpr std::array<KeyText, KEY_COUNT> KEYS = [] {
  std::array<KeyText, KEY_COUNT> keys{};
  for (std::size_t i = 0; i < KEY_COUNT; ++i) keys[i] = EXPANDED.keys[i].key;
  return keys;
}();

constexpr framework::GlobPattern MAIN_WINDOW[] = {framework::glob("main")};

// Every grant is for window `main`, local content, no scope: all rules are the same rule.
constexpr std::array<framework::CommandRule, RULE_COUNT> RULES = [] {
  std::array<framework::CommandRule, RULE_COUNT> rules{};
  for (auto& rule : rules) rule = framework::CommandRule{{}, MAIN_WINDOW, {}, std::nullopt};
  return rules;
}();

constexpr std::array<framework::CommandEntry, KEY_COUNT> ENTRIES = [] {
  std::array<framework::CommandEntry, KEY_COUNT> entries{};
  std::size_t next_rule = 0;
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    std::size_t rules = EXPANDED.keys[i].rules;
    // The entry views text in KEYS and a slice of RULES, so both must have static storage. Rule
    // counts 2 and 1 give the slices starting at 0 and 2.
    entries[i] = {KEYS[i].view(), std::span(RULES).subspan(next_rule, rules)};
    next_rule += rules;
  }
  return entries;
}();

constexpr framework::AllowedCommandTable TABLE{ENTRIES};

}  // namespace

framework::AllowedCommandTable main_window_commands() { return TABLE; }

framework::AccessAuthority build_access_authority() {
  framework::AccessAuthority authority;
  authority.catalog = build_permission_catalog();
  authority.allowed = main_window_commands();
  authority.has_app_manifest = false;
  return authority;
}

}  // namespace kestrova
