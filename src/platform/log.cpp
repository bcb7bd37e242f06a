/*
 * Joins message and newline first so both go out in one write_console call, whose result is
 * dropped.
 */
#include "src/platform/log.h"

#include <string>

#include "src/platform/process.h"

namespace kestrova::platform {

void log_line(std::string_view message) {
  std::string line(message);
  line += '\n';
  write_console(ConsoleStream::Err, line);
}

}  // namespace kestrova::platform
