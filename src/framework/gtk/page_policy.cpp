#include "src/framework/gtk/page_policy.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "src/framework/gtk/handles.h"

namespace framework::gtk {

namespace {

// The page has no frames and no workers of its own making. The bridge cannot tell a frame's
// message from the top frame's, so frames are made impossible rather than trusted: none may
// load, from anywhere, and workers only from the page.
constexpr const char* PAGE_CONTENT_POLICY =
    "frame-src 'none'; child-src 'none'; object-src 'none'; worker-src 'self'";

bool is_page_origin(const char* uri, const ParsedUrl& origin) {
  if (!uri) return false;
  auto parsed = parse_url(uri);
  const auto* url = parsed ? &*parsed : nullptr;
  return url && same_origin(*url, origin);
}

// Only web addresses leave for the user's browser; anything else is dropped.
void open_in_browser(const char* uri) {
  if (!uri || !g_str_has_prefix(uri, "https:")) return;
  auto parsed = parse_url(uri);
  const auto* url = parsed ? &*parsed : nullptr;
  if (url && url->scheme == "https") g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
}

// window.open() asks for a new view straight away, without a new-window policy decision. The
// program never makes a second view: the address goes where a link to a new window goes.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  open_in_browser(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto* origin = static_cast<const ParsedUrl*>(data);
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
  if (is_page_origin(uri, *origin)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<EngineHost*>(data);
  auto parsed = parse_url(webkit_uri_scheme_request_get_uri(request));
  const auto* url = parsed ? &*parsed : nullptr;
  std::optional<ServedAsset> served;
  if (url && url->host == PAGE_HOST) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    served = host->serve_asset(path ? path : "");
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

}  // namespace

void guard_navigation(WebKitWebView* view, const ParsedUrl* origin) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy),
                   const_cast<ParsedUrl*>(origin));
  g_signal_connect(view, "create", G_CALLBACK(&on_create), nullptr);
}

void register_page_scheme(WebKitWebContext* context, const std::string& scheme, EngineHost* host) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_scheme_request, host,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace framework::gtk
