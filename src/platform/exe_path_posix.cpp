#include <unistd.h>

#include <cerrno>
#include <vector>

#include "src/platform/exe_path.h"

namespace kestrova::platform {

base::Result<std::string, std::error_code> current_exe_path() {
  // readlink does not say whether it truncated, so grow until the answer fits with room left.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return base::fail(std::error_code(errno, std::system_category()));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> parent_dir(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  // Without the second test the root would be answered as its own parent.
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  // For "/a//b/" the loop above leaves "/a//b", this cut gives "/a/", and the next loop "/a".
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) return std::string("/");
  return std::string(dir);
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  // An empty folder adds no separator, so a bare name stays relative.
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace kestrova::platform
