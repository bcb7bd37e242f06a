// The builder, the application and its loop, and what a handle does besides host events.
#include "src/framework/framework.h"

#include "src/framework/engine.h"
#include "src/framework/framework_core.h"

namespace framework {

// The inspector may be touched on the main thread only, hence the detour through post(). The
// result is what post() reports, not whether an inspector opened.
bool FrameworkHandle::show_developer_tools(std::string window_label) const {
  return core_->post(
      [core = core_, label = std::move(window_label)] { core->engine().show_inspector(label); });
}

StateStore& FrameworkHandle::state() const { return core_->state(); }
StateStore& FrameworkApp::state() const { return core_->state(); }

struct BuilderAccess {
  static FrameworkParts& parts(FrameworkBuilder& b) { return *b.parts_; }
};

FrameworkBuilder::FrameworkBuilder() : parts_(std::make_unique<FrameworkParts>()) {}
FrameworkBuilder::FrameworkBuilder(FrameworkBuilder&&) noexcept = default;
FrameworkBuilder& FrameworkBuilder::operator=(FrameworkBuilder&&) noexcept = default;
FrameworkBuilder::~FrameworkBuilder() = default;

FrameworkBuilder& FrameworkBuilder::add_plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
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
// Replaces an earlier hook. AppCore::fail hands it the message when a window or the startup hook
// fails.
FrameworkBuilder& FrameworkBuilder::set_fatal_hook(FatalHook hook) {
  parts_->fatal_hook = std::move(hook);
  return *this;
}
FrameworkBuilder& FrameworkBuilder::set_engine(std::unique_ptr<Engine> engine) {
  parts_->engine = std::move(engine);
  return *this;
}

Result<FrameworkApp> build_application(FrameworkBuilder builder, AppContext context) {
  auto& parts = BuilderAccess::parts(builder);
  if (!parts.engine) return fail(Error{"no window engine is set"});
  if (context.config.windows.empty()) return fail(Error{"no window is configured"});
  auto key = random_bridge_key();
  if (!key) return fail(std::move(key).error());
  auto* engine = parts.engine.get();
  EngineStart start{context.config.identity.product_name, context.config.page, context.config.look};
  auto core =
      std::make_shared<FrameworkCore>(std::move(parts), std::move(context), std::move(*key));
  if (auto started = engine->start(*core, start); !started) return fail(std::move(started).error());
  return FrameworkApp(std::move(core));
}

void run_event_loop(FrameworkApp app, const LoopEventHook& hook) {
  auto& core = *app.core();
  if (auto created = core.create_configured_windows(); !created)
    core.fail("failed to create a window: " + created.error().message);
  if (auto set_up = core.run_startup_hook(app); !set_up) core.fail(set_up.error().message);
  if (hook) hook(app, LoopEvent::Ready);
  core.engine().run();
  if (hook) hook(app, LoopEvent::Exit);
}

}  // namespace framework
