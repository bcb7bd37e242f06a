// Shared pieces of the host and platform tests: the sidecar double's scripts, a recording
// listener on the sidecar's address, and a fake child process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/fd.h"
#include "src/platform/process.h"
#include "tests/support/temp_dir.h"

namespace kestrova::test {

using namespace std::chrono_literals;

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The shell line that execs the sidecar double in `mode`, recording into `dir`.
inline std::string double_command(const std::string& mode, const std::string& dir) {
  return "exec '" SIDECAR_DOUBLE "' " + mode + " '" + dir + "'\n";
}
inline std::string double_script(const std::string& mode, const std::string& dir) {
  return "#!/bin/sh\n" + double_command(mode, dir);
}

// A process by the pid a double wrote, watched through a pidfd so a reused pid is never mistaken
// for it. Kills it on destruction so no test leaves a sidecar behind.
class WatchedProcess {
 public:
  explicit WatchedProcess(const std::string& pid_file) {
    eventually([&] { return read_file(pid_file).value_or("").size() > 0; });
    pid_ = std::atoi(read_file(pid_file).value_or("-1").c_str());
    if (pid_ > 0) fd_.reset(::pidfd_open(pid_, 0));
  }
  ~WatchedProcess() {
    if (fd_.valid()) ::pidfd_send_signal(fd_.get(), SIGKILL, nullptr, 0);
  }
  bool valid() const { return fd_.valid(); }
  bool ended() const {
    pollfd entry{fd_.get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  platform::UniqueFd fd_;
};

// Listens on the sidecar's address inside the test and keeps what each connection sent.
class RecordingListener {
 public:
  RecordingListener() {
    server_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(server_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(47821);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server_.get(), 16) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1:47821");
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~RecordingListener() {
    ::shutdown(server_.get(), SHUT_RDWR);
    thread_.join();
  }

  struct Connection {
    std::string bytes;
    std::chrono::steady_clock::duration open_for{};  // from accept to the peer's close
  };
  std::vector<Connection> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  std::size_t connection_count() const { return connections().size(); }

 private:
  void serve() {
    for (;;) {
      platform::UniqueFd connection(::accept4(server_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.valid()) return;
      const auto accepted = std::chrono::steady_clock::now();
      Connection record;
      char buffer[512];
      ssize_t n;
      while ((n = ::read(connection.get(), buffer, sizeof buffer)) > 0) {
        record.bytes.append(buffer, static_cast<std::size_t>(n));
      }
      record.open_for = std::chrono::steady_clock::now() - accepted;
      std::lock_guard lock(mutex_);
      connections_.push_back(std::move(record));
    }
  }

  platform::UniqueFd server_;
  mutable std::mutex mutex_;
  std::vector<Connection> connections_;
  std::thread thread_;
};

// Binds the sidecar's address and does not accept: once its queue is full, the kernel drops
// every further SYN, so a connect without a limit of its own would wait for minutes. Told to, it
// starts taking connections later, as a sidecar that was busy for a moment.
class FullBacklogListener {
 public:
  ~FullBacklogListener() {
    if (!acceptor_.joinable()) return;
    ::shutdown(server_.get(), SHUT_RDWR);
    acceptor_.join();
  }

  void accept_after(std::chrono::milliseconds delay) {
    acceptor_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      for (;;) {
        platform::UniqueFd connection(::accept4(server_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) return;
      }
    });
  }

  FullBacklogListener() {
    server_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = sidecar_address();
    if (::bind(server_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server_.get(), 0) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1:47821");
    }
    // Fill the queue: connect until one connect is no longer taken.
    for (int i = 0; i < 16; ++i) {
      platform::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
      pollfd entry{client.get(), POLLOUT, 0};
      const bool taken = ::poll(&entry, 1, 200) == 1;
      clients_.push_back(std::move(client));
      if (!taken) return;
    }
    throw std::runtime_error("the listen queue never filled");
  }

 private:
  static sockaddr_in sidecar_address() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(47821);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  platform::UniqueFd server_;
  std::vector<platform::UniqueFd> clients_;
  std::thread acceptor_;
};

// A child process that is only a record of what was done to it.
struct FakeProcessLog {
  std::atomic<platform::ExitState> state{platform::ExitState::Running};
  std::atomic<int> exit_tests{0};
  std::atomic<bool> force_ended{false};
  std::atomic<bool> released{false};
};

class FakeProcess final : public platform::ChildProcess {
 public:
  explicit FakeProcess(std::shared_ptr<FakeProcessLog> log) : log_(std::move(log)) {}
  ~FakeProcess() override { log_->released = true; }
  platform::ExitState exit_state() override {
    ++log_->exit_tests;
    return log_->state;
  }
  void force_end() override { log_->force_ended = true; }

 private:
  std::shared_ptr<FakeProcessLog> log_;
};

}  // namespace kestrova::test
