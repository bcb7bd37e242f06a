// The shared inside of one application: hooks, plugins, listeners and the page bridge. Lives on
// the main thread except for post(), state() and send_host_event(), which any thread may use.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/framework/engine.h"
#include "src/framework/framework.h"
#include "src/framework/image_resources.h"
#include "src/framework/permission_gate.h"

namespace framework {

// What the builder gathers, handed to the core as one value.
struct FrameworkParts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  StartupHook startup_hook;
  std::vector<WindowHook> window_hooks;
  FatalHook fatal_hook;
  std::unique_ptr<Engine> engine;
};

class FrameworkCore final : public EngineHost, public std::enable_shared_from_this<FrameworkCore> {
 public:
  FrameworkCore(FrameworkParts parts, AppContext context, std::string bridge_key);
  ~FrameworkCore();

  Engine& engine() { return *engine_; }
  StateStore& state() { return state_; }
  const AppContext& context() const { return context_; }
  const std::string& bridge_key() const { return bridge_key_; }
  ImageResources& images() { return images_; }

  // ---- EngineHost: called by the engine, on the main thread ----
  void handle_page_message(const std::string& window_label, const std::string& document_url,
                           const std::string& message_json,
                           std::function<void(std::string envelope_json)> reply) override;
  void handle_window_event(const std::string& window_label, WindowEventKind kind) override;
  std::optional<ServedAsset> serve_asset(std::string_view path) const override;

  // ---- any thread ----
  void send_host_event(std::string event, Json payload);
  bool post(std::function<void()> task);

  // ---- main thread, used by run_event_loop ----
  Status create_configured_windows();
  Status run_startup_hook(FrameworkApp& app);
  // Hands `message` to the application's fatal hook; aborts should there be none or it return.
  [[noreturn]] void fail(const std::string& message) const;

  // Listener registry of the event plugin.
  std::uint64_t add_listener(const std::string& event, const std::string& window_label,
                             std::uint64_t handler_id);
  bool remove_listener(const std::string& event, std::uint64_t event_id);

  // Tests watch the events that the application sends, whoever listens.
  void set_event_observer(std::function<void(const std::string&, const Json&)> observer);

 private:
  void route(const std::string& window_label, const std::string& command, Json arguments,
             const Responder& responder);
  void deliver_host_event(const std::string& event, const Json& payload);

  struct Listener {
    std::uint64_t event_id;
    std::uint64_t handler_id;
    std::string window_label;
  };

  std::unique_ptr<Engine> engine_;
  AppContext context_;
  PermissionGate gate_;  // owns the context's access authority
  ImageResources images_;
  CommandHandler command_handler_;
  StartupHook startup_hook_;
  std::vector<WindowHook> window_hooks_;
  std::map<std::string, std::unique_ptr<Plugin>, std::less<>> plugins_;
  FatalHook fatal_hook_;
  StateStore state_;
  std::string bridge_key_;
  std::vector<std::string> open_windows_;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
  std::uint64_t next_event_id_ = 1;
  std::function<void(const std::string&, const Json&)> event_observer_;
  std::atomic<bool> quitting_{false};
};

// A fresh key for one launch's bridge.
Result<std::string> random_bridge_key();

// The script that gives the page of window `label` its bridge global, `global`. Built per
// launch; the key is what sets our top frame apart from anything else in the view. The global's
// name is the application's constant, never outside input.
std::string bridge_script(const std::string& global, const std::string& key,
                          const std::string& label);

}  // namespace framework
