// A TCP connection to a numeric loopback address, for the host's few words with the sidecar.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include "src/base/result.h"

namespace kestrova::platform {

class LoopbackConnection {
 public:
  // `address` is "a.b.c.d:port"; no name is looked up. The socket is never inherited by child
  // processes. A connect not accepted within `timeout` is given up, after one last look at the
  // socket once the time is up: a listener whose queue is full lets the kernel drop our SYNs,
  // and the system itself would go on retrying for minutes. An address of another form fails
  // with invalid_argument, the time-out with timed_out.
  static base::Result<LoopbackConnection, std::error_code> connect(
      std::string_view address, std::chrono::milliseconds timeout);

  LoopbackConnection(LoopbackConnection&&) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&&) noexcept;
  ~LoopbackConnection();  // closes the connection without reading anything

  // The longest one sending call may block. Fails when the system did not take it.
  base::Result<void, std::error_code> set_send_timeout(std::chrono::milliseconds timeout);
  // Sends until every byte is accepted; interrupted calls are repeated. Any other failure, a
  // time-out, or a call that accepts nothing ends the sending and fails. A peer that has gone
  // away never raises a signal.
  base::Result<void, std::error_code> send_all(std::span<const char> bytes);

  struct Native;

 private:
  explicit LoopbackConnection(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace kestrova::platform
