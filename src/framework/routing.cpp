// Where a checked page call goes: past the permission gate to a framework plugin or to the
// application's command handler, which must answer it.
#include <exception>
#include <string>

#include "src/framework/framework_core.h"

namespace framework {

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

}  // namespace framework
