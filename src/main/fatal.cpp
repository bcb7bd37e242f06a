/*
 * Process failures go through one replaceable handler, kept in an atomic so that a swap and a
 * failure on different threads don't race. A thread's stop is an exception instead, which
 * run_worker catches and hands to report_thread_stop.
 */
#include "src/main/fatal.h"

#include <atomic>
#include <cstdlib>

#include "src/platform/log.h"
#include "src/platform/process_end.h"

namespace kestrova {
namespace {

void end_process(const std::string& message) {
  platform::log_line(message);
  platform::end_process_now(101);
}

std::atomic<FatalHandler> fatal_handler{&end_process};

}  // namespace

void fatal(const std::string& message) {
  fatal_handler.load()(message);
  // Reached only if the handler returns; it keeps the [[noreturn]] promise.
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
  // run_worker is noexcept and calls this while handling an exception, so a throw from logging
  // would terminate the whole process.
  try {
    platform::log_line(message);
  } catch (...) {
  }
}

}  // namespace kestrova
