#include "src/main/host_main.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "commands/dispatch_command.h"
#include "config/app_context.h"
#include "config/generated_assets.h"
#include "src/framework/engine.h"
#include "src/framework/plugins.h"
#include "src/main/fatal.h"
#include "src/main/host_setup.h"
#include "src/main/shutdown.h"
#include "src/platform/log.h"
#include "src/platform/process_end.h"
#include "src/platform/startup_thread.h"
#include "src/platform/user_dirs.h"

namespace kestrova {

namespace {

// Forces the web view's rendering path ("shared-memory" or "default") where the machine's own
// choice is wrong; documented in the README.
constexpr const char* RENDERING_VARIABLE = "KESTROVA_RENDERING";

// What the context-building thread works on, and what it leaves for the join: the context, or
// nothing when building it failed.
struct ContextBuild {
  const StartupServices* services;
  std::optional<framework::AppContext> context;
};

// A failure here is reported as this thread's; the process ends once the thread has.
void* context_thread_main(void* argument) {
  auto& build = *static_cast<ContextBuild*>(argument);
  const std::string name = CONTEXT_THREAD_NAME;
  try {
    build.context = build.services->build_context(generated::web_asset_set());
  } catch (const std::exception& e) {
    platform::log_line("thread '" + name + "' panicked: " + e.what());
  } catch (...) {
    platform::log_line("thread '" + name + "' panicked");
  }
  return nullptr;
}

// The context is built on a thread of its own, named and with a large stack.
framework::AppContext build_context(const StartupServices& services) {
  ContextBuild build{&services, std::nullopt};
  if (auto ran = services.run_thread_and_join(context_thread_main, &build, CONTEXT_THREAD_STACK);
      !ran)
    fatal(with_system_error("unable to create thread with 8MiB stack", ran.error()));
  if (!build.context) fatal("the generated context failed during its creation");
  return std::move(*build.context);
}

}  // namespace

StartupServices default_startup_services() {
  return StartupServices{
      [](void* (*entry)(void*), void* argument, std::size_t stack_bytes) {
        return platform::run_named_thread_and_join(CONTEXT_THREAD_NAME, stack_bytes, entry,
                                                   argument);
      },
      [](framework::WebAssetSet assets) { return build_app_context(assets); },
      framework::build_application,
      framework::run_event_loop,
  };
}

void host_main() { host_main_with(default_startup_services()); }

void host_main_with(const StartupServices& services) {
  auto context = build_context(services);
  // Web storage and the key store live in the same folder of the application's own.
  const std::string identifier = context.config.identity.identifier;

  framework::FrameworkBuilder builder;
  builder.add_plugin(std::make_unique<framework::ProcessPlugin>());
  builder.set_command_handler([identifier](const framework::CommandInvocation& invocation) {
    return dispatch_command(invocation, identifier);
  });
  builder.set_startup_hook(setup_host);
  builder.add_window_event_hook(shutdown_sidecar);
  builder.set_fatal_hook(fatal);
  builder.set_engine(framework::make_platform_engine(
      {platform::user_data_dir(identifier).string(), platform::user_cache_dir(identifier).string()},
      RENDERING_VARIABLE));

  auto built = services.build_application(std::move(builder), std::move(context));
  if (!built)
    fatal("error while running the application: FrameworkError { message: \"" +
          built.error().message + "\" }");
  // Held here until the process ends: should the loop's copy be the last, letting it go would
  // tear the engine and the sidecar's state down under threads that may still use them.
  const auto app = std::move(*built);
  services.run_event_loop(app, [](framework::FrameworkApp&, framework::LoopEvent) {});
  platform::end_process_now(0);
}

int c_main(int, char**) { host_main(); }

}  // namespace kestrova
