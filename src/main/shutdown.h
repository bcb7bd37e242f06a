// The window hook that shuts the sidecar down when the window is destroyed, and its two halves,
// apart so each can be checked on its own.
#pragma once

#include "src/framework/framework.h"
#include "src/main/sidecar_state.h"

namespace kestrova {

// Sends SHUTDOWN_REQUEST to whatever listens on SIDECAR_ADDR and pauses SHUTDOWN_GRACE_PAUSE
// after a connection was made; nothing is read and every failure is dropped.
void send_shutdown_request();

// Takes the recorded sidecar out of `state` and ends it; a missing state, a poisoned one or an
// empty one ends nothing.
void end_recorded_sidecar(SidecarState* state);

// On a window's destruction, asks the sidecar to shut down, then ends the sidecar that the host
// started itself, if one is recorded. Every other event is ignored.
void shutdown_sidecar(const framework::Window& window, const framework::WindowEvent& event);

}  // namespace kestrova
