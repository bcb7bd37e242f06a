// What the engine keeps of one window: its label, its toolkit window and web view, and the plain
// icon. The toolkit's signal handlers get a pointer to it; it lives until the process ends, as
// late signal emissions may still point at it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "src/framework/engine.h"

namespace framework::gtk {

struct ViewParts {
  Engine* engine;    // posts to the main loop
  EngineHost* host;  // hears of the window's events and its page's messages
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<IconImage> icon;  // the plain icon, put back when a badge is removed
  GdkWMFunction functions{};      // what the window manager may do with the window
  // Where the pointer rests over the view, on the screen, for the tooltip's second look
  // (GtkEngine::watch_tooltip).
  bool pointer_inside = false;
  double pointer_x = 0, pointer_y = 0;
  guint tooltip_look = 0;
};

}  // namespace framework::gtk
