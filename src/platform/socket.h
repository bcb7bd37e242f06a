// A TCP connection to a numeric loopback address, for the host's few words with the sidecar.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kestrova::platform {

class LoopbackConnection {
 public:
  // `address` is "a.b.c.d:port"; no name is looked up. The socket is never inherited by child
  // processes. A connect not accepted within `timeout` is given up, after one last look at the
  // socket once the time is up: a listener whose queue is full lets the kernel drop our SYNs,
  // and the system itself would go on retrying for minutes. nullopt on any failure, the
  // time-out included.
  static std::optional<LoopbackConnection> connect(std::string_view address,
                                                   std::chrono::milliseconds timeout);

  LoopbackConnection(LoopbackConnection&&) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&&) noexcept;
  ~LoopbackConnection();  // closes the connection without reading anything

  // The longest one sending call may block. Answers whether the system took it.
  bool set_send_timeout(std::chrono::milliseconds timeout);
  // Sends until every byte is accepted; interrupted calls are repeated. Any other failure, a
  // time-out, or a call that accepts nothing ends the sending and answers false. A peer that has
  // gone away never raises a signal.
  bool send_all(std::span<const char> bytes);

  struct Native;

 private:
  explicit LoopbackConnection(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace kestrova::platform
