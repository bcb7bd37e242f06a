// The host's one sink for its own messages.
#pragma once

#include <string_view>

namespace kestrova::platform {

// Writes `message` as one line on standard error. Never fails the caller; a line that cannot be
// written is lost.
void log_line(std::string_view message);

}  // namespace kestrova::platform
