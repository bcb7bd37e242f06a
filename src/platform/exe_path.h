// Where the running executable lives, and the path rules of this operating system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "src/base/result.h"

namespace kestrova::platform {

// The full path of the running executable, or the system's error.
base::Result<std::string, std::error_code> current_exe_path();

// The path without its last component; nullopt when there is no folder part (a bare name, or
// the root itself).
std::optional<std::string> parent_dir(std::string_view path);

// Folder and file name with exactly one separator between them.
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace kestrova::platform
