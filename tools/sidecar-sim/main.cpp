// A stand-in for the VPN service: it serves the sidecar API on the service's fixed loopback
// address, so the program, the page and their tests run without the real thing. KSIM_* variables
// turn on the misbehaviours the tests need (see README.md). This file is its start-up: the knobs
// that act before listening, then the listener; routes.cpp answers the requests.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tools/sidecar-sim/demo_devices.h"
#include "tools/sidecar-sim/http.h"
#include "tools/sidecar-sim/knobs.h"
#include "tools/sidecar-sim/log.h"
#include "tools/sidecar-sim/routes.h"

namespace kestrova::sim {

namespace {

const char* const LISTEN_HOST = "127.0.0.1";
const int LISTEN_PORT = 47821;

// Empty when the file cannot be opened or is not JSON; the `false` makes the parser return a
// discarded value instead of throwing. The shape is not checked, so any valid JSON is served as it
// is.
std::optional<Json> load_devices(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Json devices = Json::parse(file, nullptr, false);
  if (devices.is_discarded()) return std::nullopt;
  return devices;
}

// Runs the simulator and returns the exit code: 1 if it cannot listen or the server stops, 2 for
// an unreadable device file, or the code KSIM_EXIT_EARLY asks for. A requested shutdown does not
// return here but ends the process with 0.
int run() {
  // Whoever reads our output may go away first; that must not end us.
  std::signal(SIGPIPE, SIG_IGN);
  const Knobs knobs = read_knobs();

  if (knobs.invalid_utf8) {
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 needs a continuation byte, which 0x28 is not.
    // It is written directly because it already carries the prefix and the line break.
    static const char BROKEN[] = "[ksim] bytes that are not UTF-8: \xff\xfe\xc3\x28 end\n";
    std::fwrite(BROKEN, 1, sizeof BROKEN - 1, stdout);
    std::fflush(stdout);
    log_to(stderr, "a plain line on standard error after the broken one");
  }
  info("sidecar simulator starting, pid " + std::to_string(getpid()));
  if (knobs.exit_early) {
    info("exiting early with code " + std::to_string(*knobs.exit_early));
    return static_cast<int>(*knobs.exit_early);
  }

  Json devices = demo_devices();
  // The file replaces the demo devices entirely. One that cannot be used ends the run before the
  // address is bound, so a test does not go on with the wrong data.
  if (knobs.devices_file) {
    auto loaded = load_devices(*knobs.devices_file);
    if (!loaded) {
      warn("cannot read JSON from KSIM_DEVICES=" + printable(*knobs.devices_file));
      return 2;
    }
    devices = std::move(*loaded);
  }

  if (knobs.listen_delay.count() > 0) {
    info("waiting " + std::to_string(knobs.listen_delay.count()) + " ms before listening");
    std::this_thread::sleep_for(knobs.listen_delay);
  }
  if (knobs.never_listen) {
    info("never listening, as KSIM_NEVER_LISTEN asks");
    // pause() returns after a signal handler has run, hence the loop.
    for (;;) pause();
  }

  Simulator simulator(knobs, std::move(devices));
  httplib::Server server;
  // The library's default shares the port with any other listener (SO_REUSEPORT), so a second
  // simulator would not notice that the address is taken. SO_REUSEADDR alone refuses a second
  // listener yet lets a new simulator bind while connections of the last one linger in TIME_WAIT.
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  simulator.install(server);
  // Binding is a separate step from serving, so a taken address is noticed here and "listening on"
  // is logged only once the address is held.
  if (!server.bind_to_port(LISTEN_HOST, LISTEN_PORT)) {
    warn("cannot listen on " + std::string(LISTEN_HOST) + ":" + std::to_string(LISTEN_PORT));
    return 1;
  }
  // Ends the process rather than stopping the server: an idle keep-alive connection of the page
  // would hold a clean stop for seconds, and the host ends us 600 ms after asking anyway.
  std::thread([&simulator] {
    simulator.wait_for_shutdown();
    std::this_thread::sleep_for(Ms(100));  // lets the answer go out first
    info("exiting");
    // Skips destructors and the final flush of the streams. No log line is lost by that, because
    // log_to flushes each one.
    std::_Exit(0);
  }).detach();
  info("listening on " + std::string(LISTEN_HOST) + ":" + std::to_string(LISTEN_PORT));
  // Blocks while the server runs, so the lines below are reached only if it stops by itself; a
  // requested shutdown ends the process from the other thread.
  server.listen_after_bind();
  warn("server stopped");
  return 1;
}

}  // namespace

}  // namespace kestrova::sim

// An exception that escapes ends the simulator through std::terminate, loudly, as a test wants.
int main() { return kestrova::sim::run(); }  // NOLINT(bugprone-exception-escape)
