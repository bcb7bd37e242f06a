#include "src/framework/framework.h"

#include "src/framework/engine.h"
#include "src/framework/framework_core.h"

namespace framework {

struct Responder::Shared {
  Sink sink;
  std::atomic<bool> answered{false};
  std::atomic<bool> later{false};
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void Responder::resolve(Json value) const {
  if (!shared_->answered.exchange(true)) shared_->sink(true, std::move(value));
}

void Responder::reject(Json error) const {
  if (!shared_->answered.exchange(true)) shared_->sink(false, std::move(error));
}

bool Responder::answered() const { return shared_->answered; }

void Responder::answer_later() const { shared_->later = true; }

bool Responder::answers_later() const { return shared_->later; }

std::string argument_error_text(std::string_view command, std::string_view argument,
                                std::string_view problem) {
  return "invalid argument `" + std::string(argument) + "` of command `" + std::string(command) +
         "`: " + std::string(problem);
}

std::string not_found_error_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::optional<std::uint64_t> whole_number(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return std::nullopt;
  return value.get<std::uint64_t>();
}

std::optional<std::string> CommandInvocation::string_argument(std::string_view name) const {
  auto it = arguments.find(name);
  if (it == arguments.end()) {
    responder.reject(argument_error_text(command, name, "missing required argument"));
    return std::nullopt;
  }
  if (!it->is_string()) {
    responder.reject(argument_error_text(command, name, "expected a string"));
    return std::nullopt;
  }
  return it->get<std::string>();
}

void FrameworkHandle::send_host_event(std::string event, Json payload) const {
  core_->send_host_event(std::move(event), std::move(payload));
}

bool FrameworkHandle::show_developer_tools(std::string window_label) const {
  return core_->post(
      [core = core_, label = std::move(window_label)] { core->engine().show_inspector(label); });
}

StateStore& FrameworkHandle::state() const { return core_->state(); }
StateStore& FrameworkApp::state() const { return core_->state(); }

struct FrameworkBuilder::Parts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  StartupHook startup_hook;
  std::vector<WindowHook> window_hooks;
  FatalHook fatal_hook;
  std::unique_ptr<Engine> engine;
};

struct BuilderAccess {
  static FrameworkBuilder::Parts& parts(FrameworkBuilder& b) { return *b.parts_; }
};

FrameworkBuilder::FrameworkBuilder() : parts_(std::make_unique<Parts>()) {}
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
  auto core = std::make_shared<FrameworkCore>(
      std::move(parts.engine), std::move(context), std::move(parts.command_handler),
      std::move(parts.startup_hook), std::move(parts.window_hooks), std::move(parts.plugins),
      std::move(parts.fatal_hook), std::move(*key));
  if (auto started = engine->start(*core, start); !started) return fail(std::move(started).error());
  return FrameworkApp(std::move(core));
}

void run_event_loop(FrameworkApp app, LoopEventHook hook) {
  auto& core = *app.core();
  if (auto created = core.create_configured_windows(); !created)
    core.fail("failed to create a window: " + created.error().message);
  if (auto set_up = core.run_startup_hook(app); !set_up) core.fail(set_up.error().message);
  if (hook) hook(app, LoopEvent::Ready);
  core.engine().run();
  if (hook) hook(app, LoopEvent::Exit);
}

}  // namespace framework
