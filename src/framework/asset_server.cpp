#include "src/framework/asset_server.h"

#include <array>
#include <string>
#include <utility>

namespace framework {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace

std::string_view mime_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> TYPES{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  // Directories are cut off first, so a dot in one is not taken for an extension: "/v1.2/readme"
  // leaves "readme" and gets the fallback type, while "/app.min.JS" ends in "JS" and matches "js".
  const auto name = key.substr(key.rfind('/') + 1);  // npos + 1 == 0: the whole key
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const auto extension = name.substr(dot + 1);
  for (const auto& [ext, type] : TYPES)
    if (equals_ascii_nocase(ext, extension)) return type;
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_page_asset(const AssetProvider& assets,
                                            std::string_view request_path) {
  std::string_view path = request_path;
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";

  const std::string base = "/" + std::string(path);
  // A trailing slash matters: "/docs" can reach "/docs/index.html", but "/docs/" builds
  // "/docs//index.html" instead.
  const std::array<std::string, 4> tries{base, base + ".html", base + "/index.html", "/index.html"};
  for (const auto& key : tries) {
    if (auto body = assets.get_asset(key))
      return ServedAsset{std::move(*body), std::string(mime_type_for(key))};
  }
  return std::nullopt;
}

}  // namespace framework
