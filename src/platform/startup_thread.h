// The thread that start-up runs its one long piece of work on, with a stack of its own size.
#pragma once

#include <cstddef>
#include <system_error>

#include "src/base/result.h"

namespace kestrova::platform {

// Runs `entry(argument)` on a new thread with `stack_bytes` of stack, reserved rather than
// committed at once, and with `name` as its description for debuggers and crash reports. Waits
// for it to end without a time limit. Fails with the system's error when the thread could not be
// created (then `entry` never runs).
base::Result<void, std::error_code> run_named_thread_and_join(const char* name,
                                                              std::size_t stack_bytes,
                                                              void* (*entry)(void*),
                                                              void* argument);

}  // namespace kestrova::platform
