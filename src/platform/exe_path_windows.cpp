#include <vector>

#include "src/platform/exe_path.h"
#include "src/platform/win32.h"

namespace kestrova::platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

base::Result<std::string, std::error_code> current_exe_path() {
  // A path may be longer than MAX_PATH; a truncated answer fills the buffer exactly, so grow
  // until it fits with room left. Paths end at 32767 UTF-16 units.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) return base::fail(last_error());
    if (n < size) return narrow(std::wstring_view(buffer.data(), n));
    if (buffer.size() > 32768)
      return base::fail(std::error_code(ERROR_FILENAME_EXCED_RANGE, std::system_category()));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> parent_dir(std::string_view path) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_separator(path[i])) last = i;
  }
  if (last == std::string_view::npos || last + 1 == path.size()) return std::nullopt;
  // The root of a drive keeps its separator: "D:" alone would mean that drive's current folder.
  const bool drive_root = last == 2 && path[1] == ':';
  if (last == 0 || drive_root) return std::string(path.substr(0, last + 1));
  return std::string(path.substr(0, last));
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!joined.empty() && !is_separator(joined.back())) joined += '\\';
  joined += name;
  return joined;
}

}  // namespace kestrova::platform
