/*
 * Collects the pieces of an application in a builder, joins them into one running core and drives
 * that core until the process ends. The setters fill Parts, build_application moves its contents
 * into an AppCore and starts the engine, and run_event_loop then opens the windows, runs the
 * startup hook and enters the engine's loop. run_event_loop does not return to its caller.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "src/framework/app_core.h"
#include "src/framework/engine.h"

namespace webapp {

struct FrameworkBuilder::Parts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  StartupHook startup_hook;
  std::vector<WindowHook> window_hooks;
  std::unique_ptr<Engine> engine;
};

struct BuilderAccess {
  static FrameworkBuilder::Parts& parts(FrameworkBuilder& b) { return *b.parts_; }
};

FrameworkBuilder::FrameworkBuilder() : parts_(std::make_unique<Parts>()) {}
// The move operations and the destructor are defined here because Parts is complete only here. A
// moved-from builder has no parts, so its setters must not be called.
FrameworkBuilder::FrameworkBuilder(FrameworkBuilder&&) noexcept = default;
FrameworkBuilder& FrameworkBuilder::operator=(FrameworkBuilder&&) noexcept = default;
FrameworkBuilder::~FrameworkBuilder() = default;

FrameworkBuilder& FrameworkBuilder::add_plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
// A second call replaces the earlier handler, whereas plugins and window hooks add up in the order
// given.
FrameworkBuilder& FrameworkBuilder::set_command_handler(CommandHandler handler) {
  parts_->command_handler = std::move(handler);
  return *this;
}
FrameworkBuilder& FrameworkBuilder::set_startup_hook(StartupHook hook) {
  parts_->startup_hook = std::move(hook);
  return *this;
}
FrameworkBuilder& FrameworkBuilder::add_window_event_hook(WindowHook hook) {
  parts_->window_hooks.push_back(std::move(hook));
  return *this;
}
FrameworkBuilder& FrameworkBuilder::set_engine(std::unique_ptr<Engine> engine) {
  parts_->engine = std::move(engine);
  return *this;
}

std::variant<FrameworkApp, FrameworkError> build_application(FrameworkBuilder builder,
                                                             AppContext context) {
  auto& parts = BuilderAccess::parts(builder);
  if (!parts.engine) parts.engine = make_platform_engine();
  if (context.config.windows.empty()) return FrameworkError{"no window is configured"};
  // Taken before the move below empties parts.engine; it stays valid because the core now owns the
  // engine.
  auto* engine = parts.engine.get();
  auto core = std::make_shared<AppCore>(
      std::move(parts.engine), std::move(context), std::move(parts.command_handler),
      std::move(parts.startup_hook), std::move(parts.window_hooks), std::move(parts.plugins));
  if (auto error = engine->start(*core)) return FrameworkError{*error};
  return FrameworkApp(std::move(core));
}

void run_event_loop(FrameworkApp app, LoopEventHook hook) {
  auto& core = *app.core();
  // _exit flushes no stdio buffers and runs no destructors, so output is flushed by hand before
  // the process ends with status 101.
  auto fail = [](const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    _exit(101);
  };
  if (auto error = core.create_configured_windows()) fail("failed to create a window: " + *error);
  if (auto error = core.run_startup_hook(app)) fail(error->message);
  if (hook) hook(app, LoopEvent::Ready);
  core.engine().run();
  if (hook) hook(app, LoopEvent::Exit);
  // The process ends here with what it holds: detached workers may still be running, and
  // tearing down shared state under them would be worse than leaving it to the system.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace webapp
