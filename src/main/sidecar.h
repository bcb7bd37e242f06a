// The program's two hooks around the sidecar: the start-up hook that begins its supervision, and
// the window hook that shuts it down when the window is destroyed.
#pragma once

#include <optional>

#include "src/framework/framework.h"

namespace kestrova {

// Puts an empty SidecarState into the StateStore and starts the detached supervisor thread.
// Always answers success: its failures end the process instead.
std::optional<webapp::HookError> setup_host(webapp::FrameworkApp& app);

// On a window's destruction, asks the sidecar to shut down, then ends the sidecar that the host
// started itself, if one is recorded. Every other event is ignored.
void shutdown_sidecar(const webapp::Window& window, const webapp::WindowEvent& event);

}  // namespace kestrova
