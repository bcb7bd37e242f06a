#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "src/platform/fd.h"
#include "src/platform/loopback_address.h"
#include "src/platform/socket.h"

namespace kestrova::platform {

struct LoopbackConnection::Native {
  UniqueFd fd;
};

namespace {

base::Failure<std::error_code> last_error() {
  return base::fail(std::error_code(errno, std::system_category()));
}

std::optional<sockaddr_in> parse_ipv4(std::string_view address) {
  const auto parts = split_host_port(address);
  if (!parts) return std::nullopt;
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(parts->port);
  if (::inet_pton(AF_INET, parts->host.c_str(), &socket_address.sin_addr) != 1) return std::nullopt;
  return socket_address;
}

// Waits for a non-blocking connect to finish, never past `timeout` in all; an interrupted wait
// goes on with the time that is left. Once the time is up the socket gets one last look, so a
// connect that completed at the very end still counts.
base::Result<void, std::error_code> finish_connect(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd entry{fd, POLLOUT, 0};
  for (;;) {
    const auto left = std::max(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(0));
    const int rc = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (rc > 0) break;
    if (rc < 0 && errno != EINTR) return last_error();
    if (rc == 0 && left.count() == 0) return base::fail(std::make_error_code(std::errc::timed_out));
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return last_error();
  if (error != 0) return base::fail(std::error_code(error, std::system_category()));
  return {};
}

}  // namespace

base::Result<LoopbackConnection, std::error_code> LoopbackConnection::connect(
    std::string_view address, std::chrono::milliseconds timeout) {
  const auto socket_address = parse_ipv4(address);
  if (!socket_address) return base::fail(std::make_error_code(std::errc::invalid_argument));
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return last_error();
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*socket_address),
                sizeof *socket_address) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return last_error();
    if (auto finished = finish_connect(fd.get(), timeout); !finished)
      return base::fail(finished.error());
  }
  // Sending blocks again, bounded by the send time-out.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  return LoopbackConnection(std::make_unique<Native>(Native{std::move(fd)}));
}

LoopbackConnection::LoopbackConnection(std::unique_ptr<Native> native)
    : native_(std::move(native)) {}
LoopbackConnection::LoopbackConnection(LoopbackConnection&&) noexcept = default;
LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&&) noexcept = default;
LoopbackConnection::~LoopbackConnection() = default;

base::Result<void, std::error_code> LoopbackConnection::set_send_timeout(
    std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(native_->fd.get(), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0)
    return last_error();
  return {};
}

base::Result<void, std::error_code> LoopbackConnection::send_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(native_->fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0) {
      return last_error();
    } else {
      return base::fail(std::make_error_code(std::errc::connection_aborted));
    }
  }
  return {};
}

}  // namespace kestrova::platform
