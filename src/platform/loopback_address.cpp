#include "src/platform/loopback_address.h"

#include <charconv>

namespace kestrova::platform {

std::optional<HostAndPort> split_host_port(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view port_text = address.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535)
    return std::nullopt;
  return HostAndPort{std::string(address.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

}  // namespace kestrova::platform
