#include "config/permission_catalog.h"

#include <algorithm>

namespace kestrova {

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  identifier += command;
  std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()), identifier.end(),
               '_', '-');
  return identifier;
}

framework::PermissionCatalog build_permission_catalog() {
  framework::PermissionCatalog catalog;
  for (const auto& source : PLUGIN_SOURCES) {
    framework::PluginManifest manifest;
    for (auto command : source.commands) {
      framework::Permission allow;
      allow.identifier = permission_identifier(ALLOW_PREFIX, command);
      allow.commands_allowed.emplace_back(command);
      framework::Permission deny;
      deny.identifier = permission_identifier(DENY_PREFIX, command);
      deny.commands_denied.emplace_back(command);
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    framework::PermissionSet defaults{"default", "", {}};
    for (auto member : source.default_members)
      defaults.members.push_back(member.find(':') == std::string_view::npos
                                     ? permission_identifier(ALLOW_PREFIX, member)
                                     : std::string(member));
    manifest.default_set = std::move(defaults);
    catalog.emplace(std::string(source.key), std::move(manifest));
  }
  return catalog;
}

}  // namespace kestrova
