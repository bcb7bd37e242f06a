// The supervisor: finds the sidecar, or brings it up through the scheduled task or a direct
// start, tells the page once it can be reached, and records a sidecar it started itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "src/framework/framework.h"
#include "src/main/sidecar_api.h"
#include "src/main/sidecar_state.h"

namespace kestrova {

inline constexpr std::string_view SIDECAR_TASK_NAME = "KestrovaVPN";
inline constexpr std::chrono::seconds TASK_READY_WAIT{4};
inline constexpr std::chrono::seconds SPAWN_READY_WAIT{30};
inline constexpr std::chrono::milliseconds PROBE_PAUSE{100};

// Everything the supervisor does to the world, so its timing can be checked with fakes.
struct SupervisorServices {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Given the longest the probe may take.
  std::function<bool(std::chrono::milliseconds)> probe;
  std::function<void()> start_task;               // its outcome is never looked at
  std::function<SidecarProcess()> start_sidecar;  // may stop the thread instead
  std::function<void(std::string, framework::Json)> send_event;
  std::function<SidecarState*()> find_state;
};

// True when a TCP connection to SIDECAR_ADDR could be opened within `limit`; nothing is sent or
// read, and every failure counts as not reachable.
bool sidecar_alive(std::chrono::milliseconds limit = PROBE_CONNECT_TIMEOUT);

// The real services for the supervisor of `sidecar_path`; the task tool is looked for in the
// sidecar's folder, which is the host executable's, and then in the host's PATH.
SupervisorServices host_supervisor_services(const framework::FrameworkHandle& handle,
                                            std::string sidecar_path);

// The supervisor's body, run to its end on the calling thread. A fatal stop (a failed direct
// start) leaves it as a ThreadStop.
void run_supervisor(const SupervisorServices& services);

// As run_supervisor, but a fatal stop ends here with its message on standard error.
void run_supervisor_thread(const SupervisorServices& services);

void supervise_sidecar(const framework::FrameworkHandle& handle, std::string sidecar_path);

// The supervisor thread's entry.
void supervisor_thread_main(const framework::FrameworkHandle& handle, std::string sidecar_path);

}  // namespace kestrova
