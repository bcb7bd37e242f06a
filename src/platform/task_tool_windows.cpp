#include <vector>

#include "src/platform/exe_path.h"
#include "src/platform/process.h"
#include "src/platform/task_tool.h"
#include "src/platform/win32.h"

namespace kestrova::platform {
namespace {

constexpr std::string_view TASK_TOOL_NAME = "schtasks.exe";

// Only a full path counts: "C:\..." or "\\server\...". Anything else, "." and "C:tools" among
// them, would be resolved against a current folder.
bool is_full_path(std::string_view dir) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (dir.size() >= 3 && dir[1] == ':' && separator(dir[2])) return true;
  return dir.size() >= 3 && separator(dir[0]) && separator(dir[1]);
}

std::optional<std::string> look_in(std::string_view dir) {
  // A PATH entry may be quoted.
  if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
    dir = dir.substr(1, dir.size() - 2);
  // This also turns down the empty text system_folder answers when its query fails.
  if (!is_full_path(dir)) return std::nullopt;
  std::string candidate = join_path(dir, TASK_TOOL_NAME);
  const DWORD attributes = ::GetFileAttributesW(widen(candidate).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  return candidate;
}

template <class Query>
std::string system_folder(Query query) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // The query answers the length without the terminator when the path fits, but the needed size
    // with it when it does not. A path of 300 characters first answers 301, the buffer grows to
    // 302, and the second call answers 300, which is below the size and ends the loop.
    const UINT n = query(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(n + 1);
  }
}

}  // namespace

std::optional<std::string> find_task_tool(std::string_view host_dir, std::string_view search_path) {
  if (auto found = look_in(host_dir)) return found;
  // The system's own folders come before PATH, so a file of the same name in a PATH folder is used
  // only when neither of them has one.
  if (auto found = look_in(system_folder(::GetSystemDirectoryW))) return found;
  if (auto found = look_in(system_folder(::GetWindowsDirectoryW))) return found;
  while (!search_path.empty()) {
    const auto semicolon = search_path.find(';');
    if (auto found = look_in(search_path.substr(0, semicolon))) return found;
    if (semicolon == std::string_view::npos) break;
    search_path.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

base::Result<void, std::error_code> start_task(std::string_view task_name,
                                               std::string_view host_dir,
                                               std::string_view search_path) {
  const auto tool = find_task_tool(host_dir, search_path);
  if (!tool) return base::fail(std::make_error_code(std::errc::no_such_file_or_directory));
  return start_detached(*tool, {"/Run", "/TN", std::string(task_name)});
}

std::string host_search_path() {
  // Asked without a buffer, the call answers the size with the terminator included.
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", value.data(), size);
  // On success the count leaves the terminator out and is below `size`. A larger one means the
  // variable grew between the two calls, and it is then treated as absent.
  if (n == 0 || n >= size) return {};
  value.resize(n);
  return narrow(value);
}

}  // namespace kestrova::platform
