#include "src/framework/gtk/script_bridge.h"

#include <memory>

namespace framework::gtk {

namespace {

// A page call waiting for its answer: the script context it came from and the reply to fill.
// Both are given back on the main thread the moment the answer is sent.
struct PendingReply {
  GObjectHandle<JSCContext> context;
  ScriptReplyHandle reply;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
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
  Engine* engine = parts->engine;
  parts->host->handle_page_message(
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

}  // namespace

GObjectHandle<WebKitUserContentManager> make_bridge_content(const PageSetup& setup,
                                                            const std::string& origin_text,
                                                            const std::string& message_handler,
                                                            ViewParts& parts) {
  GObjectHandle<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The key reaches our own top frame only; sub-frames and other origins never see it.
  const std::string allow = origin_text + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  UserScriptHandle script(
      webkit_user_script_new(setup.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), message_handler.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + message_handler;
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(&on_message), &parts);
  return content;
}

}  // namespace framework::gtk
