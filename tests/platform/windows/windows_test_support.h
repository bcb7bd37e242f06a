// Shared pieces of the Windows tests: temporary folders, copies of the program double, running a
// program to its end, and a recording listener on the sidecar's address.
#pragma once

// Winsock's headers must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
// And then the rest.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/exe_path.h"
#include "src/platform/process.h"
#include "src/platform/win32.h"

namespace kestrova::test {

using namespace std::chrono_literals;

// Paths are handed around as UTF-8, as the host does; the file system gets them as UTF-16.
inline std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(platform::widen(utf8));
}

class TempDir {
 public:
  explicit TempDir(const std::string& leaf = "kestrova") {
    static int counter = 0;
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    path_ = platform::join_path(
        platform::narrow(base),
        leaf + "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(fs_path(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(fs_path(path_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return platform::join_path(path_, name); }

 private:
  std::string path_;
};

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The program double, built beside this test program, copied into `dir` as `name`.
inline std::string place_double(const std::string& dir, const std::string& name) {
  const auto self = platform::current_exe_path().value();
  const auto source = platform::join_path(*platform::parent_dir(self), "windows_double.exe");
  const auto target = platform::join_path(dir, name);
  std::filesystem::copy_file(fs_path(source), fs_path(target),
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

inline std::string read_to_end(platform::ByteSource& source) {
  std::string bytes;
  char buffer[512];
  for (auto count = source.read(buffer); count && *count > 0; count = source.read(buffer))
    bytes.append(buffer, *count);
  return bytes;
}

struct Finished {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

// Runs `program` to its end with its output captured, the plain way, to look at what the
// platform code under test does when it ends the process.
inline Finished run_to_end(const std::string& program) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  ::CreatePipe(&out_read, &out_write, &inheritable, 0);
  ::CreatePipe(&err_read, &err_write, &inheritable, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION info{};
  std::wstring line = L"\"" + platform::widen(program) + L"\"";
  Finished finished{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
    finished.exit_code = 0xFFFFFFFF;
  }
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  for (auto [pipe, text] : {std::pair{out_read, &finished.out}, {err_read, &finished.err}}) {
    char buffer[512];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      text->append(buffer, got);
    ::CloseHandle(pipe);
  }
  if (finished.exit_code == 0) {
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::GetExitCodeProcess(info.hProcess, &finished.exit_code);
    ::CloseHandle(info.hProcess);
    ::CloseHandle(info.hThread);
  }
  return finished;
}

// Accepts connections on 127.0.0.1:`port` and keeps what each sent until it closed.
class RecordingListener {
 public:
  explicit RecordingListener(unsigned short port = 47821) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    address_.sin_family = AF_INET;
    address_.sin_port = ::htons(port);
    address_.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ok_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0 &&
          ::listen(socket_, 8) == 0;
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~RecordingListener() {
    // Closing the socket does not always end an accept under way (under Wine it may not), so a
    // last connection of our own wakes it first.
    stopping_ = true;
    if (thread_.joinable()) {
      const SOCKET wake = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      ::connect(wake, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
      ::closesocket(wake);
      thread_.join();
    }
    ::closesocket(socket_);
  }

  bool ok() const { return ok_; }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    for (;;) {
      const SOCKET client = ::accept(socket_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      if (stopping_) {
        ::closesocket(client);
        return;
      }
      std::string bytes;
      char buffer[256];
      for (int n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) bytes.append(buffer, n);
      ::closesocket(client);
      std::lock_guard lock(mutex_);
      received_.push_back(bytes);
    }
  }

  SOCKET socket_ = INVALID_SOCKET;
  sockaddr_in address_{};
  bool ok_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

// Binds the sidecar's address and never accepts: once its queue is full, further connects are
// never taken, so a connect without a limit of its own would wait for as long as the system
// keeps retrying.
class FullBacklogListener {
 public:
  FullBacklogListener() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    server_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in address = sidecar_address();
    if (::bind(server_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server_, 1) != 0)
      return;
    // Fill the queue: connect until one connect is no longer taken.
    for (int i = 0; i < 16; ++i) {
      const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      u_long non_blocking = 1;
      ::ioctlsocket(client, FIONBIO, &non_blocking);
      ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      clients_.push_back(client);
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(client, &writable);
      timeval wait{0, 200000};
      if (::select(0, nullptr, &writable, nullptr, &wait) != 1) {
        full_ = true;
        return;
      }
    }
  }
  ~FullBacklogListener() {
    for (const SOCKET client : clients_) ::closesocket(client);
    ::closesocket(server_);
  }
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  bool full() const { return full_; }

 private:
  static sockaddr_in sidecar_address() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(47821);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
  }
  SOCKET server_ = INVALID_SOCKET;
  std::vector<SOCKET> clients_;
  bool full_ = false;
};

}  // namespace kestrova::test
