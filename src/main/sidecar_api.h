// The host's side of the sidecar's loopback API: where it listens, and the one request the host
// itself sends.
#pragma once

#include <chrono>
#include <string_view>

namespace kestrova {

inline constexpr std::string_view SIDECAR_ADDR = "127.0.0.1:47821";

// Sent once per window destruction; its answer is never read.
inline constexpr std::string_view SHUTDOWN_REQUEST =
    "POST /shutdown HTTP/1.0\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";
static_assert(SHUTDOWN_REQUEST.size() == 65);

inline constexpr std::chrono::milliseconds SHUTDOWN_SEND_TIMEOUT{500};
// A connect that the listener never takes counts as nothing listening. The shutdown request
// holds the main thread, so its connect gets no more time than one send. The probe's outlasts
// the kernel's first resending of a SYN that a full accept queue dropped, 1 s after the SYN, with
// room for a loaded machine: a sidecar busy for a moment is still found. The second resending
// comes only 3 s after the SYN, too late to wait for within the task wait's 4 s.
inline constexpr std::chrono::milliseconds SHUTDOWN_CONNECT_TIMEOUT{500};
inline constexpr std::chrono::milliseconds PROBE_CONNECT_TIMEOUT{1500};
// Time for the sidecar to act on the request before the host ends a sidecar it started itself.
inline constexpr std::chrono::milliseconds SHUTDOWN_GRACE_PAUSE{600};

}  // namespace kestrova
