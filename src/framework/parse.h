// Strict parsers for the few structured constants and addresses the framework reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/framework/error.h"

namespace framework {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]" strictly (no leading zeros, no empty parts); the
// error is the parser's text.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// A parsed absolute URL, as far as the framework needs one: scheme, host, port and path.
struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;

  friend bool operator==(const ParsedUrl&, const ParsedUrl&) = default;
};

Result<ParsedUrl> parse_url(std::string_view text);

// Origins are the same when scheme, host and port are, exactly; the path does not count.
bool same_origin(const ParsedUrl& a, const ParsedUrl& b);

}  // namespace framework
