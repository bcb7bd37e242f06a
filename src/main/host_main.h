// The host's entry and start-up order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>

#include "src/base/result.h"
#include "src/framework/framework.h"

namespace kestrova {

// The services start-up uses, so that its failure paths can be driven from tests.
struct StartupServices {
  // Starts `entry(argument)` on a new thread with `stack_bytes` of stack, waits for it to end,
  // and fails with the system's error when the thread could not be created.
  std::function<base::Result<void, std::error_code>(void* (*entry)(void*), void* argument,
                                                    std::size_t stack_bytes)>
      run_thread_and_join;
  std::function<framework::AppContext(framework::WebAssetSet)> build_context;
  std::function<framework::Result<framework::FrameworkApp>(framework::FrameworkBuilder,
                                                           framework::AppContext)>
      build_application;
  std::function<void(framework::FrameworkApp, framework::LoopEventHook)> run_event_loop;
};

StartupServices default_startup_services();

inline constexpr std::size_t CONTEXT_THREAD_STACK = std::size_t{8} * 1024 * 1024;
// Linux keeps at most 15 characters of a thread's name.
inline constexpr const char* CONTEXT_THREAD_NAME = "build-context";

[[noreturn]] void host_main();
[[noreturn]] void host_main_with(const StartupServices& services);

// The C-level entry: hands over to host_main. The arguments are never read.
int c_main(int argc, char** argv);

}  // namespace kestrova
