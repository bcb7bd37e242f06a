// Forwarding of a directly started sidecar's output, one line at a time, to the host's console
// and to the page as "sidecar-log" host events.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "src/framework/framework.h"
#include "src/platform/process.h"

namespace kestrova {

inline constexpr std::size_t FORWARD_BUFFER_SIZE = 8192;
// The most bytes of one line's text held in memory; a longer line is forwarded in pieces.
inline constexpr std::size_t FORWARD_LINE_LIMIT = std::size_t{1024} * 1024;

enum class SidecarStream { Out, Err };

// Where a forwarder's lines go: the console line first, then the event.
struct ForwarderSinks {
  std::function<platform::ConsoleWrite(std::string_view)> console;
  std::function<void(std::string, framework::Json)> send_event;
};

// The host's console stream for `stream`, and events through `handle`.
ForwarderSinks host_sinks(SidecarStream stream, framework::FrameworkHandle handle);

// Forwards each line of `source` until the stream ends, a read fails, a line is not UTF-8 or a
// console line cannot be written; the stopping line itself is not forwarded. After such a stop
// the rest of the stream is still read, and dropped, up to its end.
void forward_lines(platform::ByteSource& source, SidecarStream stream, const ForwarderSinks& sinks);

// The bodies of the two forwarder threads; each owns its pipe, closed when it returns.
void forward_sidecar_stdout(const ForwarderSinks& sinks,
                            std::unique_ptr<platform::ByteSource> pipe);
void forward_sidecar_stderr(const ForwarderSinks& sinks,
                            std::unique_ptr<platform::ByteSource> pipe);

}  // namespace kestrova
