#include "src/framework/gtk/window.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "src/framework/gtk/handles.h"

namespace framework::gtk {

namespace {

// `rgba` must outlive the pixbuf: constant data, or bytes the pixbuf was handed a copy of.
GObjectHandle<GdkPixbuf> pixbuf_of(GBytesHandle bytes, std::uint32_t width, std::uint32_t height) {
  return GObjectHandle<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                static_cast<int>(height), static_cast<int>(width * 4)));
}

GdkWMFunction window_functions(const WindowDefinition& def) {
  int functions = GDK_FUNC_MOVE;
  if (def.resizable) functions |= GDK_FUNC_RESIZE;
  if (def.resizable && def.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (def.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (def.closable) functions |= GDK_FUNC_CLOSE;
  return static_cast<GdkWMFunction>(functions);
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto* parts = static_cast<ViewParts*>(data);
  gdk_window_set_functions(gtk_widget_get_window(widget), parts->functions);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* parts = static_cast<ViewParts*>(data);
  parts->host->handle_window_event(parts->label, WindowEventKind::CloseRequested);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* parts = static_cast<ViewParts*>(data);
  parts->host->handle_window_event(parts->label, WindowEventKind::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* parts = static_cast<ViewParts*>(data);
  parts->host->handle_window_event(parts->label, WindowEventKind::Unfocused);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* parts = static_cast<ViewParts*>(data);
  EngineHost* host = parts->host;
  std::string label = parts->label;
  parts->view = nullptr;
  host->handle_window_event(label, WindowEventKind::Destroyed);
  // The record stays until the process ends: late signal emissions may still point at it.
}

}  // namespace

void set_plain_icon(GtkWindow* window, const std::optional<IconImage>& icon) {
  if (!icon || icon->rgba.size() != std::size_t(icon->width) * icon->height * 4) {
    gtk_window_set_icon(window, nullptr);
    return;
  }
  auto pixbuf = pixbuf_of(GBytesHandle(g_bytes_new_static(icon->rgba.data(), icon->rgba.size())),
                          icon->width, icon->height);
  gtk_window_set_icon(window, pixbuf.get());
}

Status set_badged_icon(GtkWindow* window, const std::optional<IconImage>& icon,
                       const RgbaImage& badge) {
  auto badged = badged_icon(icon, badge);
  auto pixbuf = pixbuf_of(GBytesHandle(g_bytes_new(badged.rgba.data(), badged.rgba.size())),
                          badged.width, badged.height);
  if (!pixbuf.get()) return fail(Error{"the badge could not be made into an icon"});
  gtk_window_set_icon(window, pixbuf.get());
  return {};
}

namespace {

// On the window's own style only: the toolkit's other windows (lists, tooltips) keep the theme's.
void set_window_ground(GtkWidget* window, const RgbColour& colour) {
  char css[64];
  std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", colour.red,
                colour.green, colour.blue);
  GObjectHandle<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

GtkWidget* build_window(const WindowDefinition& def, const std::optional<IconImage>& icon,
                        const std::optional<RgbColour>& ground, ViewParts& parts) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, def.title.c_str());
  const int width = static_cast<int>(def.width);
  const int height = static_cast<int>(def.height);
  if (def.resizable) {
    gtk_window_set_default_size(window, width, height);
  } else {
    // A window that cannot be resized takes its content's size, so the view carries it.
    gtk_widget_set_size_request(GTK_WIDGET(parts.view), width, height);
  }
  gtk_window_set_resizable(window, def.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(window, def.closable ? TRUE : FALSE);
  gtk_window_set_decorated(window, def.decorations ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, def.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_keep_above(window, def.always_on_top ? TRUE : FALSE);
  if (def.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (ground) set_window_ground(widget, *ground);
  parts.icon = icon;
  if (icon) set_plain_icon(window, icon);
  parts.functions = window_functions(def);
  g_signal_connect(widget, "realize", G_CALLBACK(&on_realize), &parts);
  g_signal_connect(widget, "delete-event", G_CALLBACK(&on_delete), &parts);
  g_signal_connect(widget, "destroy", G_CALLBACK(&on_destroy), &parts);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(&on_focus_in), &parts);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(&on_focus_out), &parts);
  return widget;
}

}  // namespace framework::gtk
