#include <cstdio>

#include "src/platform/process_end.h"
#include "src/platform/win32.h"

namespace kestrova::platform {

void end_process_now(int code) {
  std::fflush(nullptr);
  // ExitProcess would still run every library's detach code while other threads hold locks.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));  // not reached; TerminateProcess does not return
}

void allocation_failed(std::size_t bytes) {
  char line[80];
  const int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", bytes);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (n > 0 && err != nullptr && err != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    ::WriteFile(err, line, static_cast<DWORD>(n), &written, nullptr);
  }
  // The fail-fast request with the fatal-application-exit code: the system ends the process
  // at once, without exception handlers, as the C runtime's own fast failure does.
  constexpr unsigned FATAL_APP_EXIT = 7;
  __asm__ volatile("int $0x29" : : "c"(FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
}

}  // namespace kestrova::platform
