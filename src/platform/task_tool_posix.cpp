#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "src/platform/exe_path.h"
#include "src/platform/process.h"
#include "src/platform/task_tool.h"

namespace kestrova::platform {
namespace {

constexpr std::string_view TASK_TOOL_NAME = "systemctl";

bool is_executable_file(const std::string& path) {
  struct stat info {};
  // Directories can pass the X_OK test too, so the file type is checked as well.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> look_in(std::string_view dir) {
  if (dir.empty() || dir.front() != '/') return std::nullopt;
  std::string candidate = join_path(dir, TASK_TOOL_NAME);
  if (!is_executable_file(candidate)) return std::nullopt;
  return candidate;
}

}  // namespace

std::optional<std::string> find_task_tool(std::string_view host_dir, std::string_view search_path) {
  if (auto found = look_in(host_dir)) return found;
  while (!search_path.empty()) {
    const auto colon = search_path.find(':');
    // Without a further colon, substr(0, npos) takes the whole rest. "/usr/bin::bin" yields
    // "/usr/bin", "" and "bin", and look_in turns down the last two.
    const std::string_view dir = search_path.substr(0, colon);
    if (auto found = look_in(dir)) return found;
    if (colon == std::string_view::npos) break;
    search_path.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

base::Result<void, std::error_code> start_task(std::string_view task_name,
                                               std::string_view host_dir,
                                               std::string_view search_path) {
  const auto tool = find_task_tool(host_dir, search_path);
  if (!tool) return base::fail(std::make_error_code(std::errc::no_such_file_or_directory));
  const std::vector<std::string> args{"start", "--no-block", std::string(task_name) + ".service"};
  return start_detached(*tool, args);
}

std::string host_search_path() {
  const char* path = std::getenv("PATH");
  return path ? std::string(path) : std::string();
}

}  // namespace kestrova::platform
