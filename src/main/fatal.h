// How the host gives up. Two kinds: a fatal failure of the main thread ends the process; a fatal
// stop of a worker thread ends that thread only.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrova {

// The host's one fatal path: writes `message` to standard error and ends the process with exit
// code 101. The framework's fatal failures come here too, through the fatal hook the host
// installs.
[[noreturn]] void fatal(const std::string& message);

// What fatal does with the message. The replacement must not return (a test's throws).
using FatalHandler = void (*)(const std::string& message);
// Installs `handler` and answers the one it replaces.
FatalHandler replace_fatal_handler(FatalHandler handler);

// Unwinds a worker thread to its entry, which reports `what()` on standard error and lets the
// thread end. A lock guard it passes on the way marks its mutex poisoned.
class ThreadStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void stop_thread(const std::string& message);

// "<message>: <the system's error>"
std::string with_system_error(std::string_view message, const std::error_code& error);

void report_thread_stop(const std::string& message) noexcept;

// Runs a worker thread's body so that a fatal stop, or anything else thrown out of it, ends
// only this thread, with its message on standard error.
template <class Body>
void run_worker(Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    report_thread_stop(error.what());
  } catch (...) {
    report_thread_stop("worker thread stopped");
  }
}

}  // namespace kestrova
