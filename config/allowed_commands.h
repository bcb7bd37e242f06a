// What window `main` may call: its grants, expanded through the permission catalog while the
// program is compiled, so the host carries only the resolved rules.
#pragma once

#include <array>
#include <string_view>

#include "src/framework/access.h"

namespace kestrova {

// Permission references, each naming its plugin: everything before the last colon is the
// plugin key. "listen" and "unlisten" are granted again beside the core defaults; each grant of
// a command gives it one more (identical) rule.
inline constexpr std::array<std::string_view, 7> MAIN_WINDOW_GRANTS = {
    "core:default",
    "core:event:allow-listen",
    "core:event:allow-unlisten",
    "core:window:allow-set-icon",
    "core:window:allow-set-overlay-icon",
    "shell:allow-execute",
    "shell:allow-spawn",
};

framework::AllowedCommandTable main_window_commands();

// The catalog, the resolved tables of window `main` and the empty scope tables.
framework::AccessAuthority build_access_authority();

}  // namespace kestrova
