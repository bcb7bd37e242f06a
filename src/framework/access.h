// What a page may call: the permission catalog the plugins define, the resolved command tables
// that the gate reads, and the label patterns the rules are written with. Everything the gate
// decides on is fixed before the application starts; the tables are views of constant data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// A window or web-view label pattern: literal text in which each `*` stands for any run of
// characters, none included. Everything else is compared byte for byte, so "main" admits the
// label main and nothing else.
class GlobPattern {
 public:
  struct Parse;
  static constexpr Parse parse(std::string_view text);

  constexpr std::string_view text() const { return text_; }
  constexpr bool matches(std::string_view label) const;

 private:
  constexpr GlobPattern(std::string_view text, bool wildcard) : text_(text), wildcard_(wildcard) {}

  std::string_view text_;  // refers to the caller's constant text
  bool wildcard_ = false;
};

struct GlobPattern::Parse {
  std::optional<GlobPattern> pattern;
  std::string_view error;
};

// Characters that other glob dialects give a meaning to. They are refused rather than taken
// literally, so that a rule never silently admits less (or more) than its author thought.
constexpr GlobPattern::Parse GlobPattern::parse(std::string_view text) {
  if (text.empty()) return {std::nullopt, "empty pattern"};
  bool wildcard = false;
  for (char c : text) {
    switch (c) {
      case '*':
        wildcard = true;
        break;
      case '?':
      case '[':
      case ']':
      case '{':
      case '}':
      case '\\':
      case '\0':
        return {std::nullopt, "unsupported pattern character"};
      default:
        break;
    }
  }
  return {GlobPattern(text, wildcard), {}};
}

constexpr bool GlobPattern::matches(std::string_view label) const {
  if (!wildcard_) return label == text_;
  auto first_star = text_.find('*');
  auto last_star = text_.rfind('*');
  auto head = text_.substr(0, first_star);
  auto tail = text_.substr(last_star + 1);
  if (label.size() < head.size() + tail.size() || !label.starts_with(head) ||
      !label.ends_with(tail))
    return false;
  // The pieces between stars must appear in order, without overlapping head or tail; taking
  // the earliest place for each leaves the most room for the rest.
  auto rest = label.substr(head.size(), label.size() - head.size() - tail.size());
  auto middle = text_.substr(first_star + 1, last_star - first_star);
  while (!middle.empty()) {
    auto star = middle.find('*');
    auto piece = middle.substr(0, star);
    middle.remove_prefix(star + 1);
    if (piece.empty()) continue;
    auto at = rest.find(piece);
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + piece.size());
  }
  return true;
}

// For patterns written into the program: one that does not parse fails the build.
consteval GlobPattern glob(std::string_view text) {
  auto parsed = GlobPattern::parse(text);
  if (!parsed.pattern) throw std::invalid_argument("window pattern does not parse");
  return *parsed.pattern;
}

// Which content a rule admits: content served from the page origin, or content whose address
// matches a pattern.
struct ExecutionContext {
  std::optional<GlobPattern> remote_url;  // absent: local content only

  constexpr bool is_local() const { return !remote_url; }
};

struct CommandRule {
  ExecutionContext context;
  std::span<const GlobPattern> window_patterns;
  std::span<const GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

struct CommandEntry {
  std::string_view key;  // "plugin:" + plugin name + "|" + command name
  std::span<const CommandRule> rules;
};

// Command key -> rules, in ascending byte order of the keys, looked up by the whole key.
class CommandTable {
 public:
  constexpr CommandTable() = default;
  constexpr explicit CommandTable(std::span<const CommandEntry> entries) : entries_(entries) {
    for (std::size_t i = 1; i < entries_.size(); ++i)
      if (!(entries_[i - 1].key < entries_[i].key))
        throw std::invalid_argument("command keys must be unique and ascending");
    for (const auto& entry : entries_)
      if (entry.rules.empty()) throw std::invalid_argument("every command key needs a rule");
  }

  constexpr const CommandEntry* find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const CommandEntry& e, std::string_view k) { return e.key < k; });
    return it != entries_.end() && it->key == key ? &*it : nullptr;
  }
  constexpr std::size_t size() const { return entries_.size(); }
  constexpr bool empty() const { return entries_.empty(); }
  constexpr auto begin() const { return entries_.begin(); }
  constexpr auto end() const { return entries_.end(); }

 private:
  std::span<const CommandEntry> entries_;
};

using AllowedCommandTable = CommandTable;
using DeniedCommandTable = CommandTable;

// Scope values are JSON texts; what they mean is the business of the command that receives them.
struct ScopeValues {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};
using CommandScopeTable = std::map<std::uint64_t, ScopeValues>;
using GlobalScopeTable = std::map<std::string, ScopeValues, std::less<>>;

// ---- the catalog the tables are expanded from ----

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<std::string>> scope_allowed;
  std::optional<std::vector<std::string>> scope_denied;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // "identifier" in the own plugin, or "plugin:identifier"
};

struct PluginManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<std::string> scope_schema;  // JSON text
};

// Plugin key -> manifest; std::string orders byte-wise, a key before its longer extensions.
using PermissionCatalog = std::map<std::string, PluginManifest>;

struct AccessAuthority {
  PermissionCatalog catalog;
  AllowedCommandTable allowed;
  DeniedCommandTable denied;
  CommandScopeTable command_scopes;
  CommandScopeTable command_scope_cache;
  GlobalScopeTable global_scopes;
  GlobalScopeTable global_scope_cache;
  bool has_app_manifest = false;
};

}  // namespace framework
