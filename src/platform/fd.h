// Owning wrappers for POSIX descriptors. Only the *_posix.cpp files and POSIX tests use them;
// the shared interfaces never show a descriptor.
#pragma once

#include <sys/types.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <utility>

namespace kestrova::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // close() is not retried on EINTR: on Linux the descriptor is gone either way, and a retry
  // could close a descriptor another thread has just been given.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A process descriptor together with the pid it was opened for. Signals go through the
// descriptor only: it keeps naming the same process even after that pid has been reused.
class Pidfd {
 public:
  Pidfd() = default;
  Pidfd(pid_t pid, UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}

  pid_t pid() const { return pid_; }
  int get() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }

 private:
  pid_t pid_ = -1;
  UniqueFd fd_;
};

}  // namespace kestrova::platform
