// The start-up hook that begins the sidecar's supervision, and the parts of it that tests replace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "src/base/result.h"
#include "src/framework/framework.h"

namespace kestrova {

struct HostServices {
  std::function<base::Result<std::string, std::error_code>()> current_exe;
  // Starts the detached supervisor thread; answers the creation's error.
  std::function<std::error_code(framework::FrameworkHandle, std::string sidecar_path)>
      start_supervisor;
};

HostServices host_services();

// Puts an empty SidecarState into the StateStore and starts the detached supervisor thread.
// Always answers success: its failures end the process instead.
framework::Status setup_host(framework::FrameworkApp& app);

framework::Status setup_host_with(framework::FrameworkApp& app, const HostServices& services);

// The sidecar executable beside `exe_path`; nullopt when that path has no folder.
std::optional<std::string> sidecar_path_for(std::string_view exe_path);

}  // namespace kestrova
