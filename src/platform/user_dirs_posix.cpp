/*
 * Composes the per-application data and cache paths from the XDG variables or the home folder; it
 * creates no folder.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "src/platform/user_dirs.h"

namespace kestrova::platform {
namespace {

std::filesystem::path home_dir() {
  // An empty HOME counts as unset, and the account database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are tested. The returned path
  // copies pw_dir, which points into `buffer`.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
}

// The XDG base folder named by `variable`, or `fallback` under the home folder; a relative
// setting is invalid and ignored.
std::filesystem::path user_dir(const char* variable, const char* fallback,
                               std::string_view identifier) {
  if (const char* base = std::getenv(variable); base && base[0] == '/')
    return std::filesystem::path(base) / identifier;
  const auto home = home_dir();
  // Without this check the result would be a path relative to the current folder.
  if (home.empty()) return {};
  return home / fallback / identifier;
}

}  // namespace

std::filesystem::path user_data_dir(std::string_view identifier) {
  return user_dir("XDG_DATA_HOME", ".local/share", identifier);
}

std::filesystem::path user_cache_dir(std::string_view identifier) {
  return user_dir("XDG_CACHE_HOME", ".cache", identifier);
}

}  // namespace kestrova::platform
