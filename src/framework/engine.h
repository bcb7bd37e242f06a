// The window engine: everything the framework needs from a native toolkit and its web view.
// The core (bridge, listeners, hooks) talks only to this interface, so it runs unchanged on a
// test engine; each toolkit's engine lives in a backend library of its own and is the only code
// that touches toolkit headers. The engine in turn sees the core only as an EngineHost.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/framework/asset_server.h"
#include "src/framework/context.h"
#include "src/framework/error.h"
#include "src/framework/framework.h"
#include "src/framework/image_resources.h"

namespace framework {

// What an engine hands to the framework: page messages, window events and page asset requests,
// all on the main thread.
class EngineHost {
 public:
  // One message from a page. `document_url` is the address the view shows right now. `reply`
  // is called exactly once, now or later, with the envelope text for the page.
  virtual void handle_page_message(const std::string& window_label, const std::string& document_url,
                                   const std::string& message_json,
                                   std::function<void(std::string envelope_json)> reply) = 0;
  virtual void handle_window_event(const std::string& window_label, WindowEventKind kind) = 0;
  // The page origin's answer for `path`, the URI path exactly as received; nothing for a path
  // that not even the fall-backs find.
  virtual std::optional<ServedAsset> serve_asset(std::string_view path) const = 0;

 protected:
  ~EngineHost() = default;
};

// What the engine learns of the application when it starts.
struct EngineStart {
  std::string application_name;  // shown to automation sessions
  PageNames page;
  ToolkitLook look;
};

// What a window's page must get before any of its own scripts run.
struct PageSetup {
  std::string bridge_script;  // defines the bridge key and window label for the top frame
  ParsedUrl origin;           // the page origin; the only origin the view may show
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Called once by build_application; the engine keeps the host for its callbacks. Fails when
  // the toolkit cannot start (no display, for instance).
  virtual Status start(EngineHost& host, const EngineStart& start) = 0;

  // The origin under which the page is served; known once started.
  virtual ParsedUrl page_origin() const = 0;

  // Thread-safe: runs `task` on the main loop.
  virtual void post(std::function<void()> task) = 0;

  // Main thread only.
  virtual Status create_window(const WindowDefinition& definition,
                               const std::optional<IconImage>& icon, const PageSetup& setup) = 0;
  virtual void evaluate_script(const std::string& window_label, const std::string& script) = 0;
  virtual void show_inspector(const std::string& window_label) = 0;
  // Shows `badge` over the window's icon where the taskbar shows it, or, without one, the plain
  // icon again. Fails when there is no such window.
  virtual Status set_overlay_icon(const std::string& window_label,
                                  const std::optional<RgbaImage>& badge) = 0;

  // Runs the loop until quit() is called.
  virtual void run() = 0;
  virtual void quit() = 0;
};

// Where the engine keeps the page's web storage and its caches; the application names the
// folders, since only it knows whose they are.
struct StorageFolders {
  std::string data;
  std::string cache;
};

// The engine of this platform, from the backend library that the build links for it (GTK 3 +
// WebKitGTK on Linux). `rendering_variable` names the environment variable through which a user
// forces the engine's rendering path where it has more than one ("shared-memory" or "default");
// empty, the engine chooses alone.
std::unique_ptr<Engine> make_platform_engine(StorageFolders storage,
                                             std::string rendering_variable = {});

}  // namespace framework
