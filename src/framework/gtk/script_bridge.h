// The script bridge of one view: the key script for our own top frame, and the message handler
// whose calls go to the host and whose answers go back to the page.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "src/framework/gtk/handles.h"
#include "src/framework/gtk/view_parts.h"

namespace framework::gtk {

// The content manager of a view of `parts`, which must outlive it. `origin_text` is the page
// origin ("scheme://host"), the only one whose top frame gets the key.
GObjectHandle<WebKitUserContentManager> make_bridge_content(const PageSetup& setup,
                                                            const std::string& origin_text,
                                                            const std::string& message_handler,
                                                            ViewParts& parts);

}  // namespace framework::gtk
