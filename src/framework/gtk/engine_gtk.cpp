// GTK 3 + WebKitGTK engine. Every toolkit type stays in this file.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <string>

#include "src/framework/app_core.h"
#include "src/framework/asset_server.h"
#include "src/framework/engine.h"

namespace webapp {

namespace {

constexpr const char* PAGE_SCHEME = "kestrova";
constexpr const char* PAGE_HOST = "localhost";
constexpr const char* MESSAGE_HANDLER = "kestrova";

template <class T>
struct GObjectRef {
  T* ptr = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* p) : ptr(p) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
  ~GObjectRef() {
    if (ptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
};

struct GFreeString {
  gchar* ptr;
  ~GFreeString() { g_free(ptr); }
};

std::string data_folder(const char* xdg_variable, const char* home_fallback,
                        const std::string& identifier) {
  const char* base = std::getenv(xdg_variable);
  std::string root;
  if (base && *base == '/') {
    root = base;
  } else {
    const char* home = std::getenv("HOME");
    root = std::string(home && *home ? home : g_get_home_dir()) + "/" + home_fallback;
  }
  return root + "/" + identifier;
}

class GtkEngine;

struct ViewParts {
  GtkEngine* engine;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

class GtkEngine final : public Engine {
 public:
  ~GtkEngine() override {
    if (web_context_) g_object_unref(web_context_);
  }

  std::optional<std::string> start(AppCore& core) override {
    core_ = &core;
    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display");
    const auto& identifier = core.context().config.identity.identifier;
    const std::string data_dir = data_folder("XDG_DATA_HOME", ".local/share", identifier);
    const std::string cache_dir = data_folder("XDG_CACHE_HOME", ".cache", identifier);
    GObjectRef<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                     "base-cache-directory", cache_dir.c_str(), nullptr)));
    web_context_ = webkit_web_context_new_with_website_data_manager(manager.get());
    webkit_web_context_register_uri_scheme(web_context_, PAGE_SCHEME, &GtkEngine::on_scheme_request,
                                           this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, PAGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, PAGE_SCHEME);
    // A WebDriver service that starts us sets this: the whole-program tests drive the real
    // window through it. Without it no automation session can attach.
    automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started",
                       G_CALLBACK(&GtkEngine::on_automation_started), this);
    }
    return std::nullopt;
  }

  ParsedUrl page_origin() const override { return ParsedUrl{PAGE_SCHEME, PAGE_HOST, {}, "/"}; }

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

  std::optional<std::string> create_window(const WindowDefinition& def,
                                           const std::optional<IconImage>& icon,
                                           const PageSetup& setup) override {
    if (views_.count(def.label)) return "a window labelled " + def.label + " already exists";
    auto parts = std::make_unique<ViewParts>();
    parts->engine = this;
    parts->label = def.label;

    GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // The key reaches our own top frame only; sub-frames and other origins never see it.
    const std::string allow = std::string(PAGE_SCHEME) + "://" + PAGE_HOST + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    auto* script =
        webkit_user_script_new(setup.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), MESSAGE_HANDLER, nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::kestrova",
                     G_CALLBACK(&GtkEngine::on_message), parts.get());

    parts->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content.get(),
        "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    auto* settings = webkit_web_view_get_settings(parts->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, def.javascript_disabled ? FALSE : TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(parts->view, "decide-policy", G_CALLBACK(&GtkEngine::on_decide_policy),
                     parts.get());

    parts->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(parts->window);
    gtk_window_set_title(window, def.title.c_str());
    const int width = static_cast<int>(def.width);
    const int height = static_cast<int>(def.height);
    if (def.resizable) {
      gtk_window_set_default_size(window, width, height);
    } else {
      // A window that cannot be resized takes its content's size, so the view carries it.
      gtk_widget_set_size_request(GTK_WIDGET(parts->view), width, height);
    }
    gtk_window_set_resizable(window, def.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(window, def.closable ? TRUE : FALSE);
    gtk_window_set_decorated(window, def.decorations ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, def.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_keep_above(window, def.always_on_top ? TRUE : FALSE);
    if (def.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (icon && icon->rgba.size() == std::size_t(icon->width) * icon->height * 4) {
      GBytes* bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
      GObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
          bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
          static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
      g_bytes_unref(bytes);
      gtk_window_set_icon(window, pixbuf.get());
    }
    functions_[def.label] = window_functions(def);
    g_signal_connect(parts->window, "realize", G_CALLBACK(&GtkEngine::on_realize), parts.get());
    g_signal_connect(parts->window, "delete-event", G_CALLBACK(&GtkEngine::on_delete), parts.get());
    g_signal_connect(parts->window, "destroy", G_CALLBACK(&GtkEngine::on_destroy), parts.get());
    g_signal_connect(parts->window, "focus-in-event", G_CALLBACK(&GtkEngine::on_focus_in),
                     parts.get());
    g_signal_connect(parts->window, "focus-out-event", G_CALLBACK(&GtkEngine::on_focus_out),
                     parts.get());

    gtk_container_add(GTK_CONTAINER(parts->window), GTK_WIDGET(parts->view));
    std::string url = def.url;
    while (!url.empty() && url.front() == '/') url.erase(0, 1);
    webkit_web_view_load_uri(parts->view,
                             (std::string(PAGE_SCHEME) + "://" + PAGE_HOST + "/" + url).c_str());
    if (def.visible) gtk_widget_show_all(parts->window);
    if (def.focus && def.visible) gtk_window_present(window);
    views_.emplace(def.label, std::move(parts));
    return std::nullopt;
  }

  void evaluate_script(const std::string& label, const std::string& script) override {
    auto it = views_.find(label);
    if (it == views_.end() || !it->second->view) return;
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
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
    parts->engine->core_->handle_window_event(parts->label, WindowEventKind::CloseRequested);
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    parts->engine->core_->handle_window_event(parts->label, WindowEventKind::Focused);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    parts->engine->core_->handle_window_event(parts->label, WindowEventKind::Unfocused);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    GtkEngine* engine = parts->engine;
    std::string label = parts->label;
    parts->view = nullptr;
    engine->core_->handle_window_event(label, WindowEventKind::Destroyed);
    // The record stays until the process ends: late signal emissions may still point at it.
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* engine = static_cast<GtkEngine*>(data);
    const auto& identity = engine->core_->context().config.identity;
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, identity.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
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

  static bool is_page_origin(const char* uri) {
    if (!uri) return false;
    auto parsed = parse_url(uri);
    return parsed.url && same_origin(*parsed.url, ParsedUrl{PAGE_SCHEME, PAGE_HOST, {}, "/"});
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Only web addresses leave for the user's browser; anything else is dropped.
      if (uri && g_str_has_prefix(uri, "https:")) {
        auto parsed = parse_url(uri);
        if (parsed.url && parsed.url->scheme == "https")
          g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (is_page_origin(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* parts = static_cast<ViewParts*>(data);
    GFreeString json{jsc_value_to_json(value, 0)};
    const char* shown = parts->view ? webkit_web_view_get_uri(parts->view) : nullptr;
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    auto answer = [js, reply](std::string envelope) {
      GObjectRef<JSCValue> result(jsc_value_new_from_json(js, envelope.c_str()));
      webkit_script_message_reply_return_value(reply, result.get());
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    GtkEngine* engine = parts->engine;
    engine->core_->handle_page_message(
        parts->label, shown ? shown : "", json.ptr ? json.ptr : "",
        [engine, answer](std::string envelope) mutable {
          // Replies must come from the main loop; a worker's answer is carried over to it.
          if (g_main_context_is_owner(g_main_context_default()))
            answer(std::move(envelope));
          else
            engine->post([answer, envelope = std::move(envelope)]() mutable {
              answer(std::move(envelope));
            });
        });
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* engine = static_cast<GtkEngine*>(data);
    auto parsed = parse_url(webkit_uri_scheme_request_get_uri(request));
    std::optional<ServedAsset> served;
    if (parsed.url && parsed.url->host == PAGE_HOST && engine->core_->context().assets) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      served = serve_page_asset(*engine->core_->context().assets, path ? path : "");
    }
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* body = new std::vector<std::uint8_t>(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
    GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    GObjectRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_content_type(response.get(), served->mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  AppCore* core_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<ViewParts>> views_;
  std::map<std::string, GdkWMFunction> functions_;
  bool running_ = false;
  bool quit_requested_ = false;
  bool automation_ = false;
};

}  // namespace

std::unique_ptr<Engine> make_platform_engine() { return std::make_unique<GtkEngine>(); }

}  // namespace webapp
