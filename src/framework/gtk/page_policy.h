// The page's security policy: where a view may navigate, what becomes of new windows, the page
// scheme's handler and the content policy it serves the page with.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "src/framework/engine.h"

namespace framework::gtk {

inline constexpr const char* PAGE_HOST = "localhost";

// Keeps `view` on `origin` (which must outlive it): the top frame's documents only, from the
// page origin only; new windows and other addresses go to the user's browser when they are web
// addresses, and nowhere otherwise.
void guard_navigation(WebKitWebView* view, const ParsedUrl* origin);

// Serves `scheme` from the host's page assets, as a secure scheme; `host` must outlive `context`.
void register_page_scheme(WebKitWebContext* context, const std::string& scheme, EngineHost* host);

}  // namespace framework::gtk
