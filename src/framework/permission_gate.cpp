#include "src/framework/permission_gate.h"

#include <algorithm>

namespace framework {

namespace {

constexpr std::string_view FRAMEWORK_PREFIX = "plugin:";

bool any_matches(std::span<const GlobPattern> patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.matches(label); });
}

bool admits(const CommandRule& rule, const CallSource& source) {
  if (rule.context.is_local() != !source.remote_url) return false;
  if (source.remote_url && !rule.context.remote_url->matches(*source.remote_url)) return false;
  return any_matches(rule.webview_patterns, source.webview_label) ||
         any_matches(rule.window_patterns, source.window_label);
}

}  // namespace

std::string PermissionGate::refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::optional<std::string> PermissionGate::check(std::string_view command,
                                                 const CallSource& source) const {
  std::lock_guard lock(mutex_);
  if (!command.starts_with(FRAMEWORK_PREFIX) && !authority_.has_app_manifest) return std::nullopt;
  // The key is the whole text as the page sent it: no trimming, no case folding, no decoding,
  // so a variant of an allowed key can only ever miss.
  if (authority_.denied.find(command)) return refusal_text(command);
  const CommandEntry* entry = authority_.allowed.find(command);
  if (!entry) return refusal_text(command);
  bool admitted = std::any_of(entry->rules.begin(), entry->rules.end(),
                              [&](const CommandRule& rule) { return admits(rule, source); });
  if (!admitted) return refusal_text(command);
  return std::nullopt;
}

}  // namespace framework
