// The GLib, GObject and WebKit handles the backend holds, each owned by its own name.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "src/base/unique_handle.h"

namespace framework::gtk {

template <class T>
using GObjectHandle = base::UniqueHandle<T*, &g_object_unref>;
using GBytesHandle = base::UniqueHandle<GBytes*, &g_bytes_unref>;
using GErrorHandle = base::UniqueHandle<GError*, &g_error_free>;
// Text that GLib allocated for us and that goes back with g_free.
using GCharHandle = base::UniqueHandle<gchar*, &g_free>;
using UserScriptHandle = base::UniqueHandle<WebKitUserScript*, &webkit_user_script_unref>;
using ScriptReplyHandle =
    base::UniqueHandle<WebKitScriptMessageReply*, &webkit_script_message_reply_unref>;
using ApplicationInfoHandle =
    base::UniqueHandle<WebKitApplicationInfo*, &webkit_application_info_unref>;

}  // namespace framework::gtk
