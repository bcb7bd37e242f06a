// The two ways the host ends itself without unwinding.
#pragma once

#include <cstddef>

namespace kestrova::platform {

// Flushes the C runtime's buffered output, then ends the process with `code` at once: no
// destructor, exit handler or library clean-up runs, so threads still working cannot trip
// over what would have been torn down.
[[noreturn]] void end_process_now(int code);

// Exhausted memory: writes "memory allocation of <bytes> bytes failed" as one line straight to
// standard error (no allocation, no buffering) and ends the process through the system's
// fail-fast service.
[[noreturn]] void allocation_failed(std::size_t bytes);

}  // namespace kestrova::platform
