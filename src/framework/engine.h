// The window engine: everything the framework needs from a native toolkit and its web view.
// The core (bridge, listeners, hooks) talks only to this interface, so it runs unchanged on a
// test engine; the GTK/WebKit engine is the only one that touches toolkit headers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/framework/context.h"

namespace webapp {

class AppCore;

// What a window's page must get before any of its own scripts run.
struct PageSetup {
  std::string bridge_script;  // defines the bridge key and window label for the top frame
  ParsedUrl origin;           // the page origin; the only origin the view may show
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Called once by build_application; the engine keeps the pointer for its callbacks. Answers an
  // error text when the toolkit cannot start (no display, for instance).
  virtual std::optional<std::string> start(AppCore& core) = 0;

  // The origin under which the page is served.
  virtual ParsedUrl page_origin() const = 0;

  // Thread-safe: runs `task` on the main loop.
  virtual void post(std::function<void()> task) = 0;

  // Main thread only.
  virtual std::optional<std::string> create_window(const WindowDefinition& definition,
                                                   const std::optional<IconImage>& icon,
                                                   const PageSetup& setup) = 0;
  virtual void evaluate_script(const std::string& window_label, const std::string& script) = 0;
  virtual void show_inspector(const std::string& window_label) = 0;

  // Runs the loop until quit() is called.
  virtual void run() = 0;
  virtual void quit() = 0;
};

// The engine of this platform (GTK 3 + WebKitGTK on Linux).
std::unique_ptr<Engine> make_platform_engine();

}  // namespace webapp
