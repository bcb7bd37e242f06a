// Window life: the configured windows made at start, the application's start-up hook, and the
// end of the loop once the last window is gone.
#include <vector>

#include "src/framework/framework_core.h"

namespace framework {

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

}  // namespace framework
