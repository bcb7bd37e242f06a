// The "a.b.c.d:port" form of the sidecar's address, split in the same way on every system; each
// system's own numeric parser reads the host part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {

struct HostAndPort {
  std::string host;
  std::uint16_t port = 0;
};

// The text before the last colon, and the decimal port after it (1 to 65535, nothing else);
// nullopt when there is no such port.
std::optional<HostAndPort> split_host_port(std::string_view address);

}  // namespace kestrova::platform
