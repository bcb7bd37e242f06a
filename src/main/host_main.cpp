#include "src/main/host_main.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "commands/dispatch_command.h"
#include "config/app_context.h"
#include "config/generated_assets.h"
#include "src/framework/plugins.h"
#include "src/main/fatal.h"
#include "src/main/sidecar.h"

namespace kestrova {

namespace {

// What the context-building thread leaves for the join: exactly one outcome.
struct ContextOutcome {
  std::optional<webapp::AppContext> context;
  std::optional<std::string> failure;
};

struct ContextClosure {
  std::string thread_name;
  std::shared_ptr<ContextOutcome> result;
  webapp::WebAssetSet assets;
  std::function<webapp::AppContext(webapp::WebAssetSet)> build;
};

void* context_thread_main(void* argument) {
  std::unique_ptr<ContextClosure> closure(static_cast<ContextClosure*>(argument));
  pthread_setname_np(pthread_self(), closure->thread_name.c_str());
  try {
    closure->result->context = closure->build(closure->assets);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' panicked: %s\n", closure->thread_name.c_str(), e.what());
    closure->result->failure = e.what();
  } catch (...) {
    std::fprintf(stderr, "thread '%s' panicked\n", closure->thread_name.c_str());
    closure->result->failure = "unknown failure";
  }
  return nullptr;
}

// Used when no thread ever runs the closure.
void drop_context_closure(void* argument) { delete static_cast<ContextClosure*>(argument); }

int run_thread_and_join(void* (*entry)(void*), void* argument, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes)) return rc;
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, entry, argument);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return rc;
  pthread_join(thread, nullptr);
  return 0;
}

std::optional<webapp::HookError> startup_hook(webapp::FrameworkApp& app) { return setup_host(app); }

}  // namespace

StartupServices default_startup_services() {
  return StartupServices{
      run_thread_and_join,
      [](webapp::WebAssetSet assets) { return build_app_context(assets); },
      webapp::build_application,
      webapp::run_event_loop,
  };
}

void host_main() { host_main_with(default_startup_services()); }

void host_main_with(const StartupServices& services) {
  webapp::FrameworkBuilder builder;
  builder.add_plugin(std::make_unique<webapp::ProcessPlugin>());
  builder.set_command_handler(dispatch_command);
  builder.set_startup_hook(startup_hook);
  builder.add_window_event_hook(shutdown_sidecar);

  auto outcome = std::make_shared<ContextOutcome>();
  auto* closure = new ContextClosure{CONTEXT_THREAD_NAME, outcome, generated::web_asset_set(),
                                     services.build_context};
  if (int rc = services.run_thread_and_join(context_thread_main, closure, CONTEXT_THREAD_STACK)) {
    drop_context_closure(closure);
    fatal(with_system_error("unable to create thread with 8MiB stack",
                            std::error_code(rc, std::system_category())));
  }
  if (outcome->failure || !outcome->context) {
    std::fflush(stdout);
    std::fprintf(stderr, "the generated context failed during its creation\n");
    std::fflush(stderr);
    _exit(101);
  }

  auto built = services.build_application(std::move(builder), std::move(*outcome->context));
  if (auto* error = std::get_if<webapp::FrameworkError>(&built))
    fatal("error while running the application: FrameworkError { message: \"" + error->message +
          "\" }");
  services.run_event_loop(std::get<webapp::FrameworkApp>(std::move(built)),
                          [](webapp::FrameworkApp&, webapp::LoopEvent) {});
  // run_event_loop ends the process; a test double that returns ends it here.
  std::fflush(stdout);
  _exit(0);
}

int c_main(int, char**) { host_main(); }

}  // namespace kestrova
