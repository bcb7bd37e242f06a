// The floor: the least a GTK 3 + WebKitGTK program needs to show the host's page the way the
// host does. One fixed-size window, the built page served brotli-decoded per request from a
// secure, CORS-enabled custom scheme, a persistent website data manager and a script message
// handler that answers every message. scripts/bench measures the host against it; whatever the
// host costs above this line is ours.
#include <brotli/decode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "floor_page.h"

namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 680;

// The page looks for this before it makes a call; the floor has no secret to guard.
constexpr const char* BRIDGE_SCRIPT =
    "Object.defineProperty(window,'__KESTROVA_BRIDGE__',{value:Object.freeze("
    "{key:'floor',windowLabel:'main'}),writable:false,configurable:false});";

// Every call gets the answer the page reads as success with no value.
constexpr const char* REPLY = "{\"ok\":true,\"value\":null}";

std::string folder(const char* variable, const char* fallback) {
  const char* base = std::getenv(variable);
  std::string root = base && *base == '/' ? base : std::string(g_get_home_dir()) + "/" + fallback;
  return root + "/kestrova-floor";
}

const FloorAsset* find_asset(const char* path) {
  if (!path || !*path || std::strcmp(path, "/") == 0) path = "/index.html";
  for (unsigned i = 0; i < FLOOR_ASSET_COUNT; ++i)
    if (std::strcmp(FLOOR_ASSETS[i].path, path) == 0) return &FLOOR_ASSETS[i];
  return nullptr;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const FloorAsset* asset = find_asset(webkit_uri_scheme_request_get_path(request));
  auto* body = asset ? new std::vector<std::uint8_t>(asset->plain_size) : nullptr;
  std::size_t size = asset ? asset->plain_size : 0;
  if (!asset || BrotliDecoderDecompress(asset->size, asset->data, &size, body->data()) !=
                    BROTLI_DECODER_RESULT_SUCCESS) {
    delete body;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, asset->mime);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  // A host reads the message as data, so the floor pays for that conversion too.
  g_free(jsc_value_to_json(value, 0));
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), REPLY);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

WebKitWebView* first_view = nullptr;

// WebKitWebDriver attaches to the window we have (the harness's bridge round trips).
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) { return first_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "floor");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string data = folder("XDG_DATA_HOME", ".local/share");
  const std::string cache = folder("XDG_CACHE_HOME", ".cache");
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, "kestrova", on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kestrova");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kestrova");
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kestrova",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::kestrova", G_CALLBACK(on_message),
                   nullptr);

  first_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(content);
  gtk_widget_set_size_request(GTK_WIDGET(first_view), WIDTH, HEIGHT);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(first_view));
  webkit_web_view_load_uri(first_view, "kestrova://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
