#include "src/framework/plugins.h"

#include <limits>

#include "src/framework/app_core.h"

namespace webapp {

namespace {

std::optional<std::uint64_t> id_argument(const Json& arguments, std::string_view name) {
  auto it = arguments.find(name);
  if (it == arguments.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
    return std::nullopt;
  return it->get<std::uint64_t>();
}

class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }

  void handle(FrameworkApp& app, std::string_view command, const Json& arguments,
              const Window& window, const Responder& responder) override {
    const std::string full = "plugin:event|" + std::string(command);
    auto event = arguments.find("event");
    if (command != "listen" && command != "unlisten") {
      responder.reject(not_found_error_text(full));
      return;
    }
    if (event == arguments.end() || !event->is_string() ||
        event->get_ref<const std::string&>().empty()) {
      responder.reject(argument_error_text(full, "event", "expected a non-empty string"));
      return;
    }
    const auto& name = event->get_ref<const std::string&>();
    if (command == "listen") {
      auto handler = id_argument(arguments, "handler");
      if (!handler) {
        responder.reject(argument_error_text(full, "handler", "expected a callback id"));
        return;
      }
      responder.resolve(app.core()->add_listener(name, window.label(), *handler));
      return;
    }
    auto event_id = id_argument(arguments, "eventId");
    if (!event_id) {
      responder.reject(argument_error_text(full, "eventId", "expected an event id"));
      return;
    }
    // Unlistening twice is harmless: the page may race its own clean-up.
    app.core()->remove_listener(name, *event_id);
    responder.resolve(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

void ProcessPlugin::handle(FrameworkApp&, std::string_view command, const Json& arguments,
                           const Window&, const Responder& responder) {
  const std::string full = "plugin:shell|" + std::string(command);
  if (command == "execute" || command == "spawn") {
    auto program = arguments.find("program");
    std::string name = program != arguments.end() && program->is_string()
                           ? program->get<std::string>()
                           : std::string("(none)");
    responder.reject("program not allowed on the configured shell scope: " + name);
    return;
  }
  responder.reject(not_found_error_text(full));
}

}  // namespace webapp
