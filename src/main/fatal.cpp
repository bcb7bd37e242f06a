#include "src/main/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "src/platform/process.h"

namespace kestrova {
namespace {

void end_process(const std::string& message) {
  platform::write_console(platform::ConsoleStream::Err, message + "\n");
  // Other threads (the window engine's among them) still run, so static destructors must not;
  // only buffered output is flushed on the way out.
  std::fflush(nullptr);
  std::_Exit(101);
}

std::atomic<FatalHandler> fatal_handler{&end_process};

}  // namespace

void fatal(const std::string& message) {
  fatal_handler.load()(message);
  std::abort();
}

FatalHandler replace_fatal_handler(FatalHandler handler) { return fatal_handler.exchange(handler); }

void stop_thread(const std::string& message) { throw ThreadStop(message); }

std::string with_system_error(std::string_view message, const std::error_code& error) {
  std::string text(message);
  text += ": ";
  text += error.message();
  text += " (os error " + std::to_string(error.value()) + ")";
  return text;
}

void report_thread_stop(const std::string& message) noexcept {
  try {
    platform::write_console(platform::ConsoleStream::Err, message + "\n");
  } catch (...) {
  }
}

}  // namespace kestrova
