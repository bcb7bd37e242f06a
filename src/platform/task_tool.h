// The system's tool that starts a registered background service of the host's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "src/base/result.h"

namespace kestrova::platform {

// Where the task tool is found: in `host_dir` first, then in each folder of `search_path` (the
// form of the PATH variable), in order. The current folder is never searched, so a folder that
// is empty or relative counts for nothing.
std::optional<std::string> find_task_tool(std::string_view host_dir, std::string_view search_path);

// Has the task tool start the service `task_name`, hidden, and returns at once: the tool is never
// waited for and its outcome is never read. Fails when the tool was not found (no such file) or
// could not be started.
base::Result<void, std::error_code> start_task(std::string_view task_name,
                                               std::string_view host_dir,
                                               std::string_view search_path);

// The host's own PATH, empty when it has none.
std::string host_search_path();

}  // namespace kestrova::platform
