/*
 * Ends the process through _exit after a flush, or through abort after one raw write.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "src/platform/process_end.h"

namespace kestrova::platform {

void end_process_now(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

void allocation_failed(std::size_t bytes) {
  // A 64-bit size has at most 20 digits, so the line and its terminator need 56 bytes.
  char line[80];
  const int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", bytes);
  if (n > 0) [[maybe_unused]]
    auto written = ::write(STDERR_FILENO, line, static_cast<size_t>(n));
  std::abort();
}

}  // namespace kestrova::platform
