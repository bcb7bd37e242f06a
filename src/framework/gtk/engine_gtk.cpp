// GTK 3 + WebKitGTK engine. Every toolkit type stays in this folder.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "src/framework/engine.h"
#include "src/framework/gtk/handles.h"
#include "src/framework/gtk/rendering_path.h"

namespace framework {

namespace {

using gtk::ApplicationInfoHandle;
using gtk::GBytesHandle;
using gtk::GCharHandle;
using gtk::GErrorHandle;
using gtk::GObjectHandle;
using gtk::ScriptReplyHandle;
using gtk::UserScriptHandle;

constexpr const char* PAGE_HOST = "localhost";
// How soon after the view shows a new picture a shown tooltip is checked against what now lies
// under the resting pointer; a burst of pictures (an animation) gets one check per interval.
constexpr guint TOOLTIP_LOOK_MS = 150;
// The page has no frames and no workers of its own making. The bridge cannot tell a frame's
// message from the top frame's, so frames are made impossible rather than trusted: none may
// load, from anywhere, and workers only from the page.
constexpr const char* PAGE_CONTENT_POLICY =
    "frame-src 'none'; child-src 'none'; object-src 'none'; worker-src 'self'";

const char* folder_or_default(const std::string& folder) {
  return folder.empty() ? nullptr : folder.c_str();
}

class GtkEngine;

struct ViewParts {
  GtkEngine* engine;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<IconImage> icon;  // the plain icon, put back when a badge is removed
  // Where the pointer rests over the view, on the screen, for the tooltip's second look
  // (watch_tooltip).
  bool pointer_inside = false;
  double pointer_x = 0, pointer_y = 0;
  guint tooltip_look = 0;
};

// `rgba` must outlive the pixbuf: constant data, or bytes the pixbuf was handed a copy of.
GObjectHandle<GdkPixbuf> pixbuf_of(GBytesHandle bytes, std::uint32_t width, std::uint32_t height) {
  return GObjectHandle<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                static_cast<int>(height), static_cast<int>(width * 4)));
}

void set_plain_icon(GtkWindow* window, const std::optional<IconImage>& icon) {
  if (!icon || icon->rgba.size() != std::size_t(icon->width) * icon->height * 4) {
    gtk_window_set_icon(window, nullptr);
    return;
  }
  auto pixbuf = pixbuf_of(GBytesHandle(g_bytes_new_static(icon->rgba.data(), icon->rgba.size())),
                          icon->width, icon->height);
  gtk_window_set_icon(window, pixbuf.get());
}

GdkRGBA gdk_rgba_of(const RgbColour& colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
}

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

// A page call waiting for its answer: the script context it came from and the reply to fill.
// Both are given back on the main thread the moment the answer is sent.
struct PendingReply {
  GObjectHandle<JSCContext> context;
  ScriptReplyHandle reply;
};

class GtkEngine final : public Engine {
 public:
  GtkEngine(StorageFolders storage, std::string rendering_variable)
      : storage_(std::move(storage)), rendering_variable_(std::move(rendering_variable)) {}

  Status start(EngineHost& host, const EngineStart& start) override {
    host_ = &host;
    application_name_ = start.application_name;
    scheme_ = start.page.scheme;
    message_handler_ = start.page.message_handler;
    // Before the toolkit starts any thread of its own and long before the first web view.
    gtk::apply_rendering_path(rendering_variable_);
    if (!gtk_init_check(nullptr, nullptr)) return fail(Error{"cannot open the display"});
    look_ = start.look;
    GObjectHandle<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folder_or_default(storage_.data),
        "base-cache-directory", folder_or_default(storage_.cache), nullptr)));
    web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_web_context_register_uri_scheme(web_context_.get(), scheme_.c_str(),
                                           &GtkEngine::on_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme_.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme_.c_str());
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

  ParsedUrl page_origin() const override { return ParsedUrl{scheme_, PAGE_HOST, {}, "/"}; }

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
    parts->label = def.label;
    parts->view = build_view(def, setup, *parts);
    parts->window = build_window(def, icon, *parts);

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
      set_plain_icon(window, it->second->icon);
      return {};
    }
    auto icon = badged_icon(it->second->icon, *badge);
    auto pixbuf = pixbuf_of(GBytesHandle(g_bytes_new(icon.rgba.data(), icon.rgba.size())),
                            icon.width, icon.height);
    if (!pixbuf.get()) return fail(Error{"the badge could not be made into an icon"});
    gtk_window_set_icon(window, pixbuf.get());
    return {};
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

  // The web view with the bridge: the key script for our own top frame, the message handler,
  // and the navigation policy that keeps it on the page origin.
  WebKitWebView* build_view(const WindowDefinition& def, const PageSetup& setup, ViewParts& parts) {
    GObjectHandle<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // The key reaches our own top frame only; sub-frames and other origins never see it.
    const std::string allow = origin_text() + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    UserScriptHandle script(
        webkit_user_script_new(setup.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), message_handler_.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + message_handler_;
    g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(&GtkEngine::on_message), &parts);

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
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkEngine::on_decide_policy), &parts);
    g_signal_connect(view, "create", G_CALLBACK(&GtkEngine::on_create), nullptr);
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

  // The toplevel window as the definition asks for it, reporting its events to the host.
  GtkWidget* build_window(const WindowDefinition& def, const std::optional<IconImage>& icon,
                          ViewParts& parts) {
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
    // The window shows its theme's ground from its mapping until the view first draws.
    if (look_.ground) set_window_ground(widget, *look_.ground);
    parts.icon = icon;
    if (icon) set_plain_icon(window, icon);
    functions_[def.label] = window_functions(def);
    g_signal_connect(widget, "realize", G_CALLBACK(&GtkEngine::on_realize), &parts);
    g_signal_connect(widget, "delete-event", G_CALLBACK(&GtkEngine::on_delete), &parts);
    g_signal_connect(widget, "destroy", G_CALLBACK(&GtkEngine::on_destroy), &parts);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(&GtkEngine::on_focus_in), &parts);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(&GtkEngine::on_focus_out), &parts);
    return widget;
  }

  static GdkWMFunction window_functions(const WindowDefinition& def) {
    int functions = GDK_FUNC_MOVE;
    if (def.resizable) functions |= GDK_FUNC_RESIZE;
    if (def.resizable && def.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (def.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (def.closable) functions |= GDK_FUNC_CLOSE;
    return static_cast<GdkWMFunction>(functions);
  }

  static void on_realize(GtkWidget* widget, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    gdk_window_set_functions(gtk_widget_get_window(widget),
                             parts->engine->functions_[parts->label]);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    parts->engine->host_->handle_window_event(parts->label, WindowEventKind::CloseRequested);
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    parts->engine->host_->handle_window_event(parts->label, WindowEventKind::Focused);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    parts->engine->host_->handle_window_event(parts->label, WindowEventKind::Unfocused);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    GtkEngine* engine = parts->engine;
    std::string label = parts->label;
    parts->view = nullptr;
    engine->host_->handle_window_event(label, WindowEventKind::Destroyed);
    // The record stays until the process ends: late signal emissions may still point at it.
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

  bool is_page_origin(const char* uri) const {
    if (!uri) return false;
    auto parsed = parse_url(uri);
    const auto* url = parsed ? &*parsed : nullptr;
    return url && same_origin(*url, page_origin());
  }

  // Only web addresses leave for the user's browser; anything else is dropped.
  static void open_in_browser(const char* uri) {
    if (!uri || !g_str_has_prefix(uri, "https:")) return;
    auto parsed = parse_url(uri);
    const auto* url = parsed ? &*parsed : nullptr;
    if (url && url->scheme == "https") g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  }

  // window.open() asks for a new view straight away, without a new-window policy decision. The
  // program never makes a second view: the address goes where a link to a new window goes.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_in_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // Only the top frame's own document may load; a sub-frame's never does.
      if (webkit_response_policy_decision_is_main_frame_main_resource(
              WEBKIT_RESPONSE_POLICY_DECISION(decision)))
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      open_in_browser(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (parts->engine->is_page_origin(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    GCharHandle json(jsc_value_to_json(value, 0));
    const char* shown = parts->view ? webkit_web_view_get_uri(parts->view) : nullptr;
    auto pending = std::make_shared<PendingReply>(PendingReply{
        GObjectHandle<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))),
        ScriptReplyHandle(webkit_script_message_reply_ref(reply))});
    auto answer = [pending](const std::string& envelope) {
      GObjectHandle<JSCValue> result(
          jsc_value_new_from_json(pending->context.get(), envelope.c_str()));
      webkit_script_message_reply_return_value(pending->reply.get(), result.get());
      pending->reply.reset();
      pending->context.reset();
    };
    GtkEngine* engine = parts->engine;
    engine->host_->handle_page_message(
        parts->label, shown ? shown : "", json ? json.get() : "",
        [engine, answer](std::string envelope) {
          // Replies must come from the main loop; a worker's answer is carried over to it.
          if (g_main_context_is_owner(g_main_context_default()))
            answer(envelope);
          else
            engine->post([answer, envelope = std::move(envelope)] { answer(envelope); });
        });
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* engine = static_cast<GtkEngine*>(data);
    auto parsed = parse_url(webkit_uri_scheme_request_get_uri(request));
    const auto* url = parsed ? &*parsed : nullptr;
    std::optional<ServedAsset> served;
    if (url && url->host == PAGE_HOST) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      served = engine->host_->serve_asset(path ? path : "");
    }
    if (!served) {
      GErrorHandle error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    auto* body = new std::vector<std::uint8_t>(std::move(served->body));
    GBytesHandle bytes(g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body));
    GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    GObjectHandle<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_content_type(response.get(), served->mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", PAGE_CONTENT_POLICY);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  StorageFolders storage_;
  std::string rendering_variable_;
  EngineHost* host_ = nullptr;
  std::string application_name_;
  std::string scheme_;
  std::string message_handler_;
  ToolkitLook look_;
  bool dark_toolkit_ = false;
  GObjectHandle<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<ViewParts>> views_;
  std::map<std::string, GdkWMFunction> functions_;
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
