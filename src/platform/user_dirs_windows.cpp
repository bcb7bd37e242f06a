#include <cstdlib>

#include "src/platform/user_dirs.h"

namespace kestrova::platform {
namespace {

// The user's local application data folder; data that must last and caches both live under it,
// as the engine there keeps its caches inside its own data folder.
std::filesystem::path local_app_data(std::string_view identifier) {
  const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
  if (base == nullptr || *base == L'\0') return {};
  return std::filesystem::path(base) / identifier;
}

}  // namespace

std::filesystem::path user_data_dir(std::string_view identifier) {
  return local_app_data(identifier);
}

std::filesystem::path user_cache_dir(std::string_view identifier) {
  // No data folder means no cache folder either, never a "cache" relative to the current one.
  auto dir = local_app_data(identifier);
  if (dir.empty()) return dir;
  return dir / "cache";
}

}  // namespace kestrova::platform
