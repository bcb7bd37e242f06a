#include "src/framework/framework_core.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "src/framework/plugins.h"

namespace framework {

Result<std::string> random_bridge_key() {
  if (sodium_init() < 0) return fail(Error{"libsodium failed to initialise"});
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string(hex);
}

namespace {

std::string envelope(bool ok, const Json& value) {
  Json out = Json::object();
  out["ok"] = ok;
  out[ok ? "value" : "error"] = value;
  // Replace invalid UTF-8 rather than throw: a command's text must never take the bridge down.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Built per launch; the key is what sets our top frame apart from anything else in the view.
// The global's name is the application's constant, never outside input.
std::string bridge_script(const std::string& global, const std::string& key,
                          const std::string& label) {
  Json data = {{"key", key}, {"windowLabel", label}};
  return "Object.defineProperty(window,'" + global + "',{value:Object.freeze(" + data.dump() +
         "),writable:false,configurable:false});";
}

}  // namespace

FrameworkCore::FrameworkCore(std::unique_ptr<Engine> engine, AppContext context,
                             CommandHandler handler, StartupHook startup,
                             std::vector<WindowHook> window_hooks,
                             std::vector<std::unique_ptr<Plugin>> plugins, FatalHook fatal_hook,
                             std::string bridge_key)
    : engine_(std::move(engine)),
      context_(std::move(context)),
      gate_(std::move(context_.authority)),
      command_handler_(std::move(handler)),
      startup_hook_(std::move(startup)),
      window_hooks_(std::move(window_hooks)),
      fatal_hook_(std::move(fatal_hook)),
      bridge_key_(std::move(bridge_key)) {
  plugins_.emplace("event", make_event_plugin());
  plugins_.emplace("image", make_image_plugin());
  plugins_.emplace("window", make_window_plugin());
  for (auto& plugin : plugins) {
    auto name = plugin->name();
    plugins_.insert_or_assign(std::move(name), std::move(plugin));
  }
}

FrameworkCore::~FrameworkCore() = default;

Status FrameworkCore::create_configured_windows() {
  for (const auto& definition : context_.config.windows) {
    if (!definition.create) continue;
    PageSetup setup{
        bridge_script(context_.config.page.bridge_global, bridge_key_, definition.label),
        engine_->page_origin()};
    if (auto created = engine_->create_window(definition, context_.default_window_icon, setup);
        !created)
      return created;
    open_windows_.push_back(definition.label);
  }
  if (context_.assets) context_.assets->on_startup();
  return {};
}

Status FrameworkCore::run_startup_hook(FrameworkApp& app) {
  if (!startup_hook_) return {};
  return startup_hook_(app);
}

void FrameworkCore::handle_page_message(const std::string& window_label,
                                        const std::string& document_url,
                                        const std::string& message_json,
                                        std::function<void(std::string)> reply) {
  Responder responder(
      [reply = std::move(reply)](bool ok, Json value) { reply(envelope(ok, value)); });

  auto shown = parse_url(document_url);
  if (!shown || !same_origin(*shown, engine_->page_origin())) {
    responder.reject("bridge: calls are accepted only from the application page");
    return;
  }
  Json message = Json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    responder.reject("bridge: the message is not a JSON object");
    return;
  }
  auto key = message.find("key");
  if (key == message.end() || !key->is_string() ||
      key->get_ref<const std::string&>() != bridge_key_) {
    responder.reject("bridge: calls are accepted only from the application page");
    return;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    responder.reject("bridge: the message names no command");
    return;
  }
  Json arguments = Json::object();
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      responder.reject("bridge: the arguments of " + cmd->get<std::string>() +
                       " are not a JSON object");
      return;
    }
    arguments = std::move(*args);
  }
  route(window_label, cmd->get<std::string>(), std::move(arguments), responder);
}

void FrameworkCore::route(const std::string& window_label, const std::string& command,
                          Json arguments, const Responder& responder) {
  // Only the page origin gets this far (handle_page_message), and each window has one view.
  if (auto refusal = gate_.check(command, CallSource{window_label, window_label, std::nullopt})) {
    responder.reject(*refusal);
    return;
  }
  Window window(window_label, FrameworkHandle(shared_from_this()));
  static constexpr std::string_view PREFIX = "plugin:";
  if (command.starts_with(PREFIX)) {
    auto rest = std::string_view(command).substr(PREFIX.size());
    auto bar = rest.find('|');
    auto plugin =
        bar == std::string_view::npos ? plugins_.end() : plugins_.find(rest.substr(0, bar));
    if (plugin == plugins_.end()) {
      responder.reject(not_found_error_text(command));
      return;
    }
    FrameworkApp app(shared_from_this());
    try {
      plugin->second->handle(app, rest.substr(bar + 1), arguments, window, responder);
    } catch (const std::exception& e) {
      responder.reject(std::string("command ") + command + " failed: " + e.what());
    }
    return;
  }

  bool handled = false;
  if (command_handler_) {
    try {
      handled =
          command_handler_(CommandInvocation{command, std::move(arguments), window, responder});
    } catch (const std::exception& e) {
      responder.reject(std::string("command ") + command + " failed: " + e.what());
      return;
    }
  }
  if (!handled)
    responder.reject(not_found_error_text(command));
  else if (!responder.answered() && !responder.answers_later())
    responder.reject("command " + command + " returned without an answer");
}

void FrameworkCore::handle_window_event(const std::string& window_label, WindowEventKind kind) {
  Window window(window_label, FrameworkHandle(shared_from_this()));
  WindowEvent event{kind};
  for (const auto& hook : window_hooks_) hook(window, event);
  if (kind != WindowEventKind::Destroyed) return;
  std::erase(open_windows_, window_label);
  for (auto& [name, list] : listeners_)
    std::erase_if(list, [&](const Listener& l) { return l.window_label == window_label; });
  if (open_windows_.empty()) {
    quitting_ = true;
    engine_->quit();
  }
}

bool FrameworkCore::post(std::function<void()> task) {
  if (quitting_) return false;
  engine_->post(std::move(task));
  return true;
}

void FrameworkCore::send_host_event(std::string event, Json payload) {
  // The core outlives every handle (handles own it), so capturing a strong reference keeps it
  // alive until the task has run.
  post([self = shared_from_this(), event = std::move(event), payload = std::move(payload)] {
    self->deliver_host_event(event, payload);
  });
}

void FrameworkCore::deliver_host_event(const std::string& event, const Json& payload) {
  if (event_observer_) event_observer_(event, payload);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  const auto& emit = context_.config.page.emit_global;
  for (const auto& listener : it->second) {
    Json message = {{"event", event}, {"id", listener.event_id}, {"payload", payload}};
    engine_->evaluate_script(
        listener.window_label,
        "window." + emit + "&&window." + emit + "(" + std::to_string(listener.handler_id) + "," +
            message.dump(-1, ' ', false, Json::error_handler_t::replace) + ")");
  }
}

std::uint64_t FrameworkCore::add_listener(const std::string& event, const std::string& window_label,
                                          std::uint64_t handler_id) {
  auto id = next_event_id_++;
  listeners_[event].push_back(Listener{id, handler_id, window_label});
  return id;
}

bool FrameworkCore::remove_listener(const std::string& event, std::uint64_t event_id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return false;
  return std::erase_if(it->second, [&](const Listener& l) { return l.event_id == event_id; }) > 0;
}

void FrameworkCore::set_event_observer(
    std::function<void(const std::string&, const Json&)> observer) {
  event_observer_ = std::move(observer);
}

std::optional<ServedAsset> FrameworkCore::serve_asset(std::string_view path) const {
  if (!context_.assets) return std::nullopt;
  return serve_page_asset(*context_.assets, path);
}

void FrameworkCore::fail(const std::string& message) const {
  if (fatal_hook_) fatal_hook_(message);
  std::abort();
}

}  // namespace framework
