// The framework's own command families.
#pragma once

#include <memory>

#include "src/framework/framework.h"

namespace framework {

// "plugin:event|listen" / "plugin:event|unlisten": page subscriptions to host events.
std::unique_ptr<Plugin> make_event_plugin();

// "plugin:image|new": keeps page-made pixels as an image resource and answers its id.
std::unique_ptr<Plugin> make_image_plugin();

// "plugin:window|set_overlay_icon": a badge over a window's icon, taken from an image resource.
std::unique_ptr<Plugin> make_window_plugin();

// "plugin:shell|…": runs external programs for the page, but only those that a configured scope
// allows. The framework configures none, so `execute` and `spawn` refuse every program.
class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "shell"; }
  void handle(FrameworkApp& app, std::string_view command, const Json& arguments,
              const Window& window, const Responder& responder) override;
};

}  // namespace framework
