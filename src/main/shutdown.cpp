#include "src/main/shutdown.h"

#include <thread>
#include <utility>

#include "src/main/sidecar_api.h"
#include "src/platform/socket.h"

namespace kestrova {

void send_shutdown_request() {
  auto connection = platform::LoopbackConnection::connect(SIDECAR_ADDR, SHUTDOWN_CONNECT_TIMEOUT);
  if (!connection) return;
  connection->set_send_timeout(SHUTDOWN_SEND_TIMEOUT);
  connection->send_all(SHUTDOWN_REQUEST);
  // The pause follows a failed send too: the sidecar may have taken part of the request.
  std::this_thread::sleep_for(SHUTDOWN_GRACE_PAUSE);
}

void end_recorded_sidecar(SidecarState* state) {
  if (state == nullptr) return;
  auto guard = state->process.lock();
  if (guard.poisoned()) return;
  auto taken = std::exchange(guard.value(), std::nullopt);
  if (!taken) return;
  // Only starts the end; a process that has already ended is no failure. Its end is collected
  // in the background, so it leaves no zombie behind.
  taken->force_end();
}

void shutdown_sidecar(const framework::Window& window, const framework::WindowEvent& event) {
  if (event.kind != framework::WindowEventKind::Destroyed) return;
  send_shutdown_request();
  end_recorded_sidecar(window.handle().state().get_state<SidecarState>());
}

}  // namespace kestrova
