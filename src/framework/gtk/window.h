// The toplevel window of a view: built as its definition asks, its icon with or without a badge,
// and its events reported to the host.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "src/framework/engine.h"
#include "src/framework/gtk/view_parts.h"

namespace framework::gtk {

// The window for `parts` (whose view is made already), reporting its events to `parts.host`;
// with a `ground`, the window shows it from its mapping until the view first draws.
GtkWidget* build_window(const WindowDefinition& def, const std::optional<IconImage>& icon,
                        const std::optional<RgbColour>& ground, ViewParts& parts);

// Puts the plain icon back; no icon, or one of the wrong size, leaves the window without one.
void set_plain_icon(GtkWindow* window, const std::optional<IconImage>& icon);

// The plain icon with `badge` laid over it.
Status set_badged_icon(GtkWindow* window, const std::optional<IconImage>& icon,
                       const RgbaImage& badge);

}  // namespace framework::gtk
