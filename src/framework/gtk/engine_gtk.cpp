// GTK 3 + WebKitGTK engine: the web context, the views and the loop. The page's security policy,
// the script bridge and the window are files of their own. Every toolkit type stays in this
// folder.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "src/framework/engine.h"
#include "src/framework/gtk/handles.h"
#include "src/framework/gtk/page_policy.h"
#include "src/framework/gtk/rendering_path.h"
#include "src/framework/gtk/script_bridge.h"
#include "src/framework/gtk/view_parts.h"
#include "src/framework/gtk/window.h"

namespace framework {

namespace {

using gtk::ApplicationInfoHandle;
using gtk::GObjectHandle;
using gtk::PAGE_HOST;
using gtk::ViewParts;
// How soon after the view shows a new picture a shown tooltip is checked against what now lies
// under the resting pointer; a burst of pictures (an animation) gets one check per interval.
constexpr guint TOOLTIP_LOOK_MS = 150;

const char* folder_or_default(const std::string& folder) {
  return folder.empty() ? nullptr : folder.c_str();
}

GdkRGBA gdk_rgba_of(const RgbColour& colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
}

class GtkEngine final : public Engine {
 public:
  GtkEngine(StorageFolders storage, std::string rendering_variable)
      : storage_(std::move(storage)), rendering_variable_(std::move(rendering_variable)) {}

  Status start(EngineHost& host, const EngineStart& start) override {
    host_ = &host;
    application_name_ = start.application_name;
    scheme_ = start.page.scheme;
    origin_ = ParsedUrl{scheme_, PAGE_HOST, {}, "/"};
    message_handler_ = start.page.message_handler;
    // Before the toolkit starts any thread of its own and long before the first web view.
    gtk::apply_rendering_path(rendering_variable_);
    if (!gtk_init_check(nullptr, nullptr)) return fail(Error{"cannot open the display"});
    look_ = start.look;
    GObjectHandle<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folder_or_default(storage_.data),
        "base-cache-directory", folder_or_default(storage_.cache), nullptr)));
    web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    gtk::register_page_scheme(web_context_.get(), scheme_, host_);
    // A WebDriver service that starts us sets this: the whole-program tests drive the real
    // window through it. Without it no automation session can attach.
    automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started",
                       G_CALLBACK(&GtkEngine::on_automation_started), this);
    }
    return {};
  }

  ParsedUrl page_origin() const override { return origin_; }

  void post(std::function<void()> task) override {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  Status create_window(const WindowDefinition& def, const std::optional<IconImage>& icon,
                       const PageSetup& setup) override {
    if (views_.count(def.label))
      return fail(Error{"a window labelled " + def.label + " already exists"});
    auto parts = std::make_unique<ViewParts>();
    parts->engine = this;
    parts->host = host_;
    parts->label = def.label;
    parts->view = build_view(def, setup, *parts);
    parts->window = gtk::build_window(def, icon, look_.ground, *parts);

    gtk_container_add(GTK_CONTAINER(parts->window), GTK_WIDGET(parts->view));
    std::string url = def.url;
    while (!url.empty() && url.front() == '/') url.erase(0, 1);
    webkit_web_view_load_uri(parts->view, (origin_text() + "/" + url).c_str());
    if (def.visible) gtk_widget_show_all(parts->window);
    if (def.focus && def.visible) gtk_window_present(GTK_WINDOW(parts->window));
    views_.emplace(def.label, std::move(parts));
    return {};
  }

  void evaluate_script(const std::string& label, const std::string& script) override {
    auto it = views_.find(label);
    if (it == views_.end() || !it->second->view) return;
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // No taskbar here draws overlays of its own, so the badge goes into the window's icon.
  Status set_overlay_icon(const std::string& label,
                          const std::optional<RgbaImage>& badge) override {
    auto it = views_.find(label);
    if (it == views_.end() || !it->second->window)
      return fail(Error{"no window labelled " + label});
    auto* window = GTK_WINDOW(it->second->window);
    if (!badge) {
      gtk::set_plain_icon(window, it->second->icon);
      return {};
    }
    return gtk::set_badged_icon(window, it->second->icon, *badge);
  }

  void show_inspector(const std::string& label) override {
    auto it = views_.find(label);
    if (it == views_.end() || !it->second->view) return;
    // Developer extras stay off until someone asks for the inspector.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(it->second->view),
                                                TRUE);
    webkit_web_inspector_show(webkit_web_view_get_inspector(it->second->view));
  }

  void run() override {
    if (quit_requested_) return;
    running_ = true;
    gtk_main();
    running_ = false;
  }

  void quit() override {
    if (running_)
      gtk_main_quit();
    else
      quit_requested_ = true;
  }

 private:
  std::string origin_text() const { return scheme_ + "://" + PAGE_HOST; }

  // The web view with the bridge, and the navigation policy that keeps it on the page origin.
  WebKitWebView* build_view(const WindowDefinition& def, const PageSetup& setup, ViewParts& parts) {
    auto content = gtk::make_bridge_content(setup, origin_text(), message_handler_, parts);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
        content.get(), "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, def.javascript_disabled ? FALSE : TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Until the page paints, the view shows its own ground, white by default.
    if (look_.ground) {
      const GdkRGBA ground = gdk_rgba_of(*look_.ground);
      webkit_web_view_set_background_color(view, &ground);
    }
    gtk::guard_navigation(view, &origin_);
    watch_tooltip(view, parts);
    if (look_.dark) {
      g_signal_connect(view, "enter-notify-event", G_CALLBACK(&GtkEngine::on_user_arrives), this);
      g_signal_connect(view, "key-press-event", G_CALLBACK(&GtkEngine::on_user_arrives), this);
    }
    return view;
  }

  // The engine's drop-down lists and tooltips are toolkit windows of their own, outside any
  // window's style, so the dark variant is the process's setting. Switching it makes the toolkit
  // load its theme a second time, some tens of milliseconds that would delay the first paint;
  // those windows open only once a person points at the view or types into it, so that is when
  // the switch is made.
  static gboolean on_user_arrives(GtkWidget*, GdkEvent*, gpointer data) {
    auto* engine = static_cast<GtkEngine*>(data);
    if (!engine->dark_toolkit_) {
      engine->dark_toolkit_ = true;
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
    return FALSE;
  }

  // The engine asks the page for a tooltip only when the pointer moves, so one stays up when the
  // page puts another element under a resting pointer (a button that gives way to another). Such
  // a change is drawn, so while the view shows a tooltip, each new picture of the view is
  // followed, a little later and once for a burst of them, by a second look at where the pointer
  // rests, as if it had moved there. A page that stands still, or no tooltip, costs nothing.
  static void watch_tooltip(WebKitWebView* view, ViewParts& parts) {
    gtk_widget_add_events(GTK_WIDGET(view),
                          GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(&GtkEngine::on_pointer_motion),
                     &parts);
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(&GtkEngine::on_pointer_leave), &parts);
    g_signal_connect_after(view, "draw", G_CALLBACK(&GtkEngine::on_view_drawn), &parts);
  }

  static gboolean on_pointer_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    if (event->send_event) return FALSE;  // our own second look
    parts->pointer_inside = true;
    parts->pointer_x = event->x_root;
    parts->pointer_y = event->y_root;
    return FALSE;
  }

  static gboolean on_pointer_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<ViewParts*>(data)->pointer_inside = false;
    return FALSE;
  }

  static gboolean on_view_drawn(GtkWidget* view, cairo_t*, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    if (parts->pointer_inside && !parts->tooltip_look && gtk_widget_get_has_tooltip(view))
      parts->tooltip_look = g_timeout_add(TOOLTIP_LOOK_MS, &GtkEngine::look_under_pointer, parts);
    return FALSE;
  }

  static gboolean look_under_pointer(gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    parts->tooltip_look = 0;
    GtkWidget* view = parts->view ? GTK_WIDGET(parts->view) : nullptr;
    GdkWindow* window = view ? gtk_widget_get_window(view) : nullptr;
    if (!window || !parts->pointer_inside || !gtk_widget_get_has_tooltip(view))
      return G_SOURCE_REMOVE;
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    event->motion.x = parts->pointer_x - origin_x;
    event->motion.y = parts->pointer_y - origin_y;
    event->motion.x_root = parts->pointer_x;
    event->motion.y_root = parts->pointer_y;
    gdk_event_set_device(
        event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_widget_event(view, event);
    gdk_event_free(event);
    return G_SOURCE_REMOVE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* engine = static_cast<GtkEngine*>(data);
    ApplicationInfoHandle info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), engine->application_name_.c_str());
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkEngine::on_automation_view),
                     engine);
  }

  // The session drives the window we already have; it never gets a second one.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* engine = static_cast<GtkEngine*>(data);
    for (auto& [label, parts] : engine->views_)
      if (parts->view) return parts->view;
    return nullptr;
  }

  StorageFolders storage_;
  std::string rendering_variable_;
  EngineHost* host_ = nullptr;
  std::string application_name_;
  std::string scheme_;
  ParsedUrl origin_{{}, PAGE_HOST, {}, "/"};
  std::string message_handler_;
  ToolkitLook look_;
  bool dark_toolkit_ = false;
  GObjectHandle<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<ViewParts>> views_;
  bool running_ = false;
  bool quit_requested_ = false;
  bool automation_ = false;
};

}  // namespace

std::unique_ptr<Engine> make_platform_engine(StorageFolders storage,
                                             std::string rendering_variable) {
  return std::make_unique<GtkEngine>(std::move(storage), std::move(rendering_variable));
}

}  // namespace framework
