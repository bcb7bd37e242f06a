// The page bridge: the script that tells a window's page its key and label, and the checks a
// page message passes before it is routed.
#include <string>

#include "src/framework/framework_core.h"

namespace framework {

namespace {

std::string envelope(bool ok, const Json& value) {
  Json out = Json::object();
  out["ok"] = ok;
  out[ok ? "value" : "error"] = value;
  // Replace invalid UTF-8 rather than throw: a command's text must never take the bridge down.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string bridge_script(const std::string& global, const std::string& key,
                          const std::string& label) {
  Json data = {{"key", key}, {"windowLabel", label}};
  return "Object.defineProperty(window,'" + global + "',{value:Object.freeze(" + data.dump() +
         "),writable:false,configurable:false});";
}

void FrameworkCore::handle_page_message(const std::string& window_label,
                                        const std::string& document_url,
                                        const std::string& message_json,
                                        std::function<void(std::string)> reply) {
  Responder responder(
      [reply = std::move(reply)](bool ok, const Json& value) { reply(envelope(ok, value)); });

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

}  // namespace framework
