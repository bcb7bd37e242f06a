#include "src/framework/parse.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace framework {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::optional<std::uint64_t> numeric_part(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    auto part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (unsigned char c : part)
      if (!std::isalnum(c) && c != '-') return false;
    if (numeric_no_leading_zero && is_digits(part) && part.size() > 1 && part[0] == '0')
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::string_view rest = text;
  SemanticVersion v;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return fail(Error{"invalid build metadata"});
    v.build_metadata = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return fail(Error{"invalid pre-release identifier"});
    v.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos))
      return fail(Error{rest.empty() ? "empty string, expected a semver version"
                                     : "expected MAJOR.MINOR.PATCH"});
    auto part = rest.substr(0, dot);
    auto value = numeric_part(part);
    if (!value) return fail(Error{"invalid version number '" + std::string(part) + "'"});
    *fields[i] = *value;
    rest = last ? std::string_view() : rest.substr(dot + 1);
  }
  return v;
}

Result<ParsedUrl> parse_url(std::string_view text) {
  auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0)
    return fail(Error{"relative URL without a base"});
  std::string scheme(text.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      }))
    return fail(Error{"invalid scheme"});
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto rest = text.substr(colon + 3);
  auto path_at = rest.find_first_of("/?#");
  auto authority = rest.substr(0, path_at);
  ParsedUrl url;
  url.scheme = std::move(scheme);
  if (authority.find('@') != std::string_view::npos)
    return fail(Error{"credentials are not supported"});
  auto port_colon = authority.rfind(':');
  auto host = authority.substr(0, port_colon);
  if (port_colon != std::string_view::npos) {
    auto port_text = authority.substr(port_colon + 1);
    if (!port_text.empty()) {
      unsigned value = 0;
      auto [end, ec] =
          std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
      if (ec != std::errc() || end != port_text.data() + port_text.size() || value > 65535)
        return fail(Error{"invalid port number"});
      url.port = static_cast<std::uint16_t>(value);
    }
  }
  if (host.empty()) return fail(Error{"empty host"});
  for (unsigned char c : host)
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '[' || c == ']' || c == ':'))
      return fail(Error{"invalid domain character"});
  url.host.resize(host.size());
  std::transform(host.begin(), host.end(), url.host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A port that is the scheme's default is no port at all.
  if ((url.scheme == "http" && url.port == 80) || (url.scheme == "https" && url.port == 443))
    url.port.reset();
  auto path = path_at == std::string_view::npos ? std::string_view("/") : rest.substr(path_at);
  auto end_of_path = path.find_first_of("?#");
  url.path = std::string(path.substr(0, end_of_path));
  if (url.path.empty()) url.path = "/";
  return url;
}

bool same_origin(const ParsedUrl& a, const ParsedUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace framework
