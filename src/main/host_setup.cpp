#include "src/main/host_setup.h"

#include "src/main/fatal.h"
#include "src/main/sidecar_exe_name.h"
#include "src/main/sidecar_spawn.h"
#include "src/main/sidecar_state.h"
#include "src/main/supervisor.h"
#include "src/platform/exe_path.h"

namespace kestrova {

// Only composes the path; whether a file exists there is not checked.
std::optional<std::string> sidecar_path_for(std::string_view exe_path) {
  const auto dir = platform::parent_dir(exe_path);
  if (!dir) return std::nullopt;
  return platform::join_path(*dir, SIDECAR_EXE_NAME);
}

HostServices host_services() {
  return HostServices{
      &platform::current_exe_path, [](framework::FrameworkHandle handle, std::string sidecar_path) {
        return start_detached_thread(
            [handle = std::move(handle), sidecar_path = std::move(sidecar_path)]() mutable {
              supervisor_thread_main(handle, std::move(sidecar_path));
            });
      }};
}

framework::Status setup_host_with(framework::FrameworkApp& app, const HostServices& services) {
  // First, so that the supervisor's look-up always finds it.
  app.state().put_state(SidecarState{});

  auto exe = services.current_exe();
  if (!exe) fatal(with_system_error("cannot resolve current exe", exe.error()));
  auto sidecar_path = sidecar_path_for(*exe);
  if (!sidecar_path) fatal("exe has no parent dir");

  if (auto error = services.start_supervisor(app.handle(), std::move(*sidecar_path))) {
    fatal(with_system_error("failed to spawn thread", error));
  }
  return {};
}

framework::Status setup_host(framework::FrameworkApp& app) {
  return setup_host_with(app, host_services());
}

}  // namespace kestrova
