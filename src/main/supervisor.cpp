#include "src/main/supervisor.h"

#include <algorithm>
#include <thread>

#include "src/main/fatal.h"
#include "src/main/sidecar_api.h"
#include "src/main/sidecar_spawn.h"
#include "src/platform/exe_path.h"
#include "src/platform/socket.h"
#include "src/platform/task_tool.h"

namespace kestrova {
namespace {

void send_ready(const SupervisorServices& services) {
  services.send_event("sidecar-ready", framework::Json(nullptr));
}

// A probe gets no more time than is left before its wait's deadline, so the wait still ends
// within one pause of it.
std::chrono::milliseconds probe_limit(std::chrono::steady_clock::time_point now,
                                      std::chrono::steady_clock::time_point deadline) {
  return std::min<std::chrono::milliseconds>(
      PROBE_CONNECT_TIMEOUT, std::chrono::floor<std::chrono::milliseconds>(deadline - now));
}

// The deadline is tested before each probe, never after the pause, so no probe starts at or
// after it.
bool wait_for_task(const SupervisorServices& services) {
  const auto deadline = services.now() + TASK_READY_WAIT;
  for (auto now = services.now(); now < deadline; now = services.now()) {
    if (services.probe(probe_limit(now, deadline))) {
      send_ready(services);
      return true;
    }
    services.sleep(PROBE_PAUSE);
  }
  return false;
}

// The probe comes before the exit test: an answer in the cycle in which the process is seen to
// have ended still counts.
void wait_for_started(const SupervisorServices& services, SidecarProcess& process) {
  const auto deadline = services.now() + SPAWN_READY_WAIT;
  for (auto now = services.now(); now < deadline; now = services.now()) {
    if (services.probe(probe_limit(now, deadline))) {
      send_ready(services);
      return;
    }
    if (process.exit_state() == platform::ExitState::Exited) return;
    services.sleep(PROBE_PAUSE);
  }
}

// Whatever ended the wait, the started process is recorded so that window destruction ends it.
void hand_over(const SupervisorServices& services, SidecarProcess process) {
  SidecarState* state = services.find_state();
  if (state == nullptr) return;
  auto guard = state->process.lock();
  if (guard.poisoned()) return;
  // Replacing an older record releases it: its handle closes, its process keeps running.
  guard.value() = std::move(process);
}

}  // namespace

bool sidecar_alive(std::chrono::milliseconds limit) {
  return platform::LoopbackConnection::connect(SIDECAR_ADDR, limit).has_value();
}

void run_supervisor(const SupervisorServices& services) {
  if (services.probe(PROBE_CONNECT_TIMEOUT)) {
    send_ready(services);
    return;
  }
  services.start_task();
  if (wait_for_task(services)) return;
  SidecarProcess process = services.start_sidecar();
  wait_for_started(services, process);
  hand_over(services, std::move(process));
}

void run_supervisor_thread(const SupervisorServices& services) {
  run_worker([&] { run_supervisor(services); });
}

SupervisorServices host_supervisor_services(const framework::FrameworkHandle& handle,
                                            std::string sidecar_path) {
  std::string host_dir = platform::parent_dir(sidecar_path).value_or(std::string());
  SupervisorServices services;
  services.now = [] { return std::chrono::steady_clock::now(); };
  services.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  services.probe = [](std::chrono::milliseconds limit) { return sidecar_alive(limit); };
  services.start_task = [host_dir] {
    platform::start_task(SIDECAR_TASK_NAME, host_dir, platform::host_search_path());
  };
  services.start_sidecar = [handle, sidecar_path = std::move(sidecar_path)] {
    return spawn_sidecar(sidecar_path, handle);
  };
  services.send_event = [handle](std::string name, framework::Json payload) {
    handle.send_host_event(std::move(name), std::move(payload));
  };
  services.find_state = [handle] { return handle.state().get_state<SidecarState>(); };
  return services;
}

void supervise_sidecar(const framework::FrameworkHandle& handle, std::string sidecar_path) {
  run_supervisor(host_supervisor_services(handle, std::move(sidecar_path)));
}

void supervisor_thread_main(const framework::FrameworkHandle& handle, std::string sidecar_path) {
  run_worker([&] { supervise_sidecar(handle, std::move(sidecar_path)); });
}

}  // namespace kestrova
