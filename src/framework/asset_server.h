// How the page origin answers a request: from the embedded asset set only, never the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/framework/context.h"

namespace framework {

struct ServedAsset {
  std::vector<std::uint8_t> body;
  std::string mime;
};

// Answers a request for `request_path`, the URI path exactly as received: not percent-decoded,
// not normalised. One leading "/" is dropped and an empty path means "index.html"; then the keys
// "/" + path, "/" + path + ".html", "/" + path + "/index.html" and last "/index.html" are tried
// in turn. The provider matches keys exactly, so "..", "%2e%2e", a query or fragment, a NUL byte
// or any other odd path misses every try and gets the page itself, like any unknown path does.
// Nothing only when not even "/index.html" is in the set.
std::optional<ServedAsset> serve_page_asset(const AssetProvider& assets,
                                            std::string_view request_path);

// The media type of a key, from its file extension (case-insensitive); unknown types get
// "application/octet-stream".
std::string_view mime_type_for(std::string_view key);

}  // namespace framework
