#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include "src/base/unique_handle.h"
#include "src/platform/loopback_address.h"
#include "src/platform/socket.h"

namespace kestrova::platform {

namespace {
void close_socket(SOCKET socket) { ::closesocket(socket); }
}  // namespace
using UniqueSocket = base::UniqueHandle<SOCKET, &close_socket, INVALID_SOCKET>;

struct LoopbackConnection::Native {
  UniqueSocket socket;
};

namespace {

base::Failure<std::error_code> socket_error(int code = ::WSAGetLastError()) {
  return base::fail(std::error_code(code, std::system_category()));
}

// Winsock must be started once per process before the first socket; it is never cleaned up,
// as sockets may be open until the process ends.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

std::optional<sockaddr_in> parse_ipv4(std::string_view address) {
  const auto parts = split_host_port(address);
  if (!parts) return std::nullopt;
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = ::htons(parts->port);
  // Numeric only: no name is ever looked up.
  if (::inet_pton(AF_INET, parts->host.c_str(), &socket_address.sin_addr) != 1) return std::nullopt;
  return socket_address;
}

bool set_blocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

// Waits for a non-blocking connect to finish, never past `timeout` in all. Winsock reports a
// refused connect in the exception set. Once the time is up the socket gets one last look, so a
// connect that completed at the very end still counts.
base::Result<void, std::error_code> finish_connect(SOCKET s, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::max(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(0));
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait{static_cast<long>(left.count() / 1000),
                 static_cast<long>((left.count() % 1000) * 1000)};
    const int rc = ::select(0, nullptr, &writable, &failed, &wait);
    if (rc == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR) continue;
    if (rc == 0 && left.count() > 0) continue;  // the time is up now
    if (rc == SOCKET_ERROR) return socket_error();
    if (rc == 0) return base::fail(std::make_error_code(std::errc::timed_out));
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
      return socket_error();
    if (error != 0) return socket_error(error);
    // A refused connect that left no error behind.
    if (FD_ISSET(s, &failed)) return socket_error(WSAECONNREFUSED);
    return {};
  }
}

}  // namespace

base::Result<LoopbackConnection, std::error_code> LoopbackConnection::connect(
    std::string_view address, std::chrono::milliseconds timeout) {
  const auto socket_address = parse_ipv4(address);
  if (!socket_address) return base::fail(std::make_error_code(std::errc::invalid_argument));
  if (!winsock_ready()) return socket_error(WSANOTINITIALISED);
  // Never inherited, so no child process the host starts can keep the connection open. The send
  // time-out is honoured only on a socket made for overlapped use.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return socket_error();
  auto native = std::make_unique<Native>(Native{UniqueSocket(s)});
  if (!set_blocking(s, false)) return socket_error();
  if (::connect(s, reinterpret_cast<const sockaddr*>(&*socket_address), sizeof *socket_address) !=
      0) {
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAEINTR) return socket_error(error);
    if (auto finished = finish_connect(s, timeout); !finished) return base::fail(finished.error());
  }
  // Sending blocks again, bounded by the send time-out.
  if (!set_blocking(s, true)) return socket_error();
  return LoopbackConnection(std::move(native));
}

LoopbackConnection::LoopbackConnection(std::unique_ptr<Native> native)
    : native_(std::move(native)) {}
LoopbackConnection::LoopbackConnection(LoopbackConnection&&) noexcept = default;
LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&&) noexcept = default;
LoopbackConnection::~LoopbackConnection() = default;

base::Result<void, std::error_code> LoopbackConnection::set_send_timeout(
    std::chrono::milliseconds timeout) {
  // Winsock takes the time-out as a DWORD of milliseconds, not a timeval.
  const DWORD value = static_cast<DWORD>(
      std::clamp<long long>(timeout.count(), 0, std::numeric_limits<DWORD>::max()));
  if (::setsockopt(native_->socket.get(), SOL_SOCKET, SO_SNDTIMEO,
                   reinterpret_cast<const char*>(&value), sizeof value) != 0)
    return socket_error();
  return {};
}

base::Result<void, std::error_code> LoopbackConnection::send_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    const int chunk =
        static_cast<int>(std::min<std::size_t>(bytes.size(), std::numeric_limits<int>::max()));
    const int n = ::send(native_->socket.get(), bytes.data(), chunk, 0);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    } else if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR) {
      continue;
    } else if (n == SOCKET_ERROR) {
      return socket_error();
    } else {
      return base::fail(std::make_error_code(std::errc::connection_aborted));
    }
  }
  return {};
}

}  // namespace kestrova::platform
