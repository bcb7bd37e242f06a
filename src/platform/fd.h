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

#include "src/base/unique_handle.h"

namespace kestrova::platform {

// close() is not retried on EINTR: on Linux the descriptor is gone either way, and a retry could
// close a descriptor another thread has just been given.
inline void close_descriptor(int fd) { ::close(fd); }

using UniqueFd = base::UniqueHandle<int, &close_descriptor, -1>;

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
