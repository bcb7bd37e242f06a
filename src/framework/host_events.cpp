// The host events: sent from any thread, delivered on the main loop to the page listeners that
// the event plugin registered.
#include <string>

#include "src/framework/framework_core.h"

namespace framework {

void FrameworkHandle::send_host_event(std::string event, Json payload) const {
  core_->send_host_event(std::move(event), std::move(payload));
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
    std::string script = "window." + emit;
    script += "&&window." + emit;
    script += "(" + std::to_string(listener.handler_id) + ",";
    script += message.dump(-1, ' ', false, Json::error_handler_t::replace);
    script += ")";
    engine_->evaluate_script(listener.window_label, script);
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

}  // namespace framework
