#include "src/framework/plugins.h"

#include <algorithm>
#include <initializer_list>

#include "src/framework/framework_core.h"

namespace framework {

namespace {

std::optional<std::uint64_t> id_argument(const Json& arguments, std::string_view name) {
  auto it = arguments.find(name);
  return it == arguments.end() ? std::nullopt : whole_number(*it);
}

// The command's full name ("plugin:NAME|CMD") when it is one of `known`; any other is rejected
// as not found, and answers nullopt.
std::optional<std::string> known_command(std::string_view plugin, std::string_view command,
                                         std::initializer_list<std::string_view> known,
                                         const Responder& responder) {
  std::string full = "plugin:" + std::string(plugin) + "|" + std::string(command);
  if (std::find(known.begin(), known.end(), command) == known.end()) {
    responder.reject(not_found_error_text(full));
    return std::nullopt;
  }
  return full;
}

class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }

  void handle(FrameworkApp& app, std::string_view command, const Json& arguments,
              const Window& window, const Responder& responder) override {
    const auto full = known_command(name(), command, {"listen", "unlisten"}, responder);
    if (!full) return;
    auto event = arguments.find("event");
    if (event == arguments.end() || !event->is_string() ||
        event->get_ref<const std::string&>().empty()) {
      responder.reject(argument_error_text(*full, "event", "expected a non-empty string"));
      return;
    }
    const auto& event_name = event->get_ref<const std::string&>();
    if (command == "listen") {
      auto handler = id_argument(arguments, "handler");
      if (!handler) {
        responder.reject(argument_error_text(*full, "handler", "expected a callback id"));
        return;
      }
      responder.resolve(app.core()->add_listener(event_name, window.label(), *handler));
      return;
    }
    auto event_id = id_argument(arguments, "eventId");
    if (!event_id) {
      responder.reject(argument_error_text(*full, "eventId", "expected an event id"));
      return;
    }
    // Unlistening twice is harmless: the page may race its own clean-up.
    app.core()->remove_listener(event_name, *event_id);
    responder.resolve(nullptr);
  }
};

class ImagePlugin final : public Plugin {
 public:
  std::string name() const override { return "image"; }

  void handle(FrameworkApp& app, std::string_view command, const Json& arguments, const Window&,
              const Responder& responder) override {
    const auto full = known_command(name(), command, {"new"}, responder);
    if (!full) return;
    auto image = image_from_arguments(arguments);
    if (!image) {
      responder.reject(argument_error_text(*full, image.error().argument, image.error().problem));
      return;
    }
    responder.resolve(app.core()->images().add(std::move(*image)));
  }
};

class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }

  void handle(FrameworkApp& app, std::string_view command, const Json& arguments, const Window&,
              const Responder& responder) override {
    const auto full = known_command(name(), command, {"set_overlay_icon"}, responder);
    if (!full) return;
    auto label = arguments.find("label");
    if (label == arguments.end() || !label->is_string()) {
      responder.reject(argument_error_text(*full, "label", "expected a window label"));
      return;
    }
    std::optional<RgbaImage> badge;
    if (auto value = arguments.find("value"); value != arguments.end() && !value->is_null()) {
      auto id = id_argument(arguments, "value");
      if (!id) {
        responder.reject(argument_error_text(*full, "value", "expected an image resource id"));
        return;
      }
      // Taken, not borrowed: the engine keeps what it needs, and the page never reuses an id.
      badge = app.core()->images().take(*id);
      if (!badge) {
        responder.reject("no image resource with id " + std::to_string(*id));
        return;
      }
    }
    if (auto set = app.core()->engine().set_overlay_icon(label->get<std::string>(), badge); !set) {
      responder.reject(set.error().message);
      return;
    }
    responder.resolve(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }
std::unique_ptr<Plugin> make_image_plugin() { return std::make_unique<ImagePlugin>(); }
std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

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

}  // namespace framework
