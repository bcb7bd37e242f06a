// The direct start of the sidecar executable, with its two output forwarder threads.
#pragma once

#include <functional>
#include <string>
#include <system_error>

#include "src/framework/framework.h"
#include "src/main/forwarder.h"
#include "src/main/sidecar_state.h"

namespace kestrova {

// Runs `body` on a new detached thread with the default stack; answers the creation's error.
using ThreadStarter = std::function<std::error_code(std::function<void()> body)>;
std::error_code start_detached_thread(std::function<void()> body);

using SinksFor = std::function<ForwarderSinks(SidecarStream)>;

// Starts the sidecar without arguments and its two forwarders, and answers the record of the
// running process. Does not return on failure: stops the calling thread with "failed to spawn
// sidecar" or "failed to spawn thread" and the system's error. A sidecar already running by
// then is left running, unrecorded.
SidecarProcess spawn_sidecar_with(const std::string& sidecar_path, const SinksFor& sinks_for,
                                  const ThreadStarter& start_thread);

SidecarProcess spawn_sidecar(const std::string& sidecar_path,
                             const framework::FrameworkHandle& handle);

}  // namespace kestrova
