// The one place where page calls are checked before anything runs. A framework command
// ("plugin:NAME|CMD") passes only when a rule of the allowed table admits the calling window (or
// web view) and the calling content; host commands pass to the application's handler unless the
// application declares permissions for them too.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/framework/access.h"

namespace framework {

struct CallSource {
  std::string_view window_label;
  std::string_view webview_label;
  std::optional<std::string_view> remote_url;  // absent: content served from the page origin
};

class PermissionGate {
 public:
  explicit PermissionGate(AccessAuthority authority) : authority_(std::move(authority)) {}

  // nullopt when the call may go on; otherwise the text the page's call is rejected with.
  std::optional<std::string> check(std::string_view command, const CallSource& source) const;

  static std::string refusal_text(std::string_view command);

 private:
  mutable std::mutex mutex_;
  AccessAuthority authority_;
};

}  // namespace framework
