// Ownership of one C handle: released exactly once, with its own release function, when the
// owner goes. Every C handle that the framework, its backends and the platform services hold is
// one of these, under a name that says what it holds.
#pragma once

#include <utility>

namespace base {

template <class Handle, auto Release, Handle None = Handle{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != None; }
  explicit operator bool() const { return valid(); }
  // Gives the handle up without releasing it.
  Handle release() { return std::exchange(handle_, None); }
  void reset(Handle handle = None) {
    if (handle_ != None) Release(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = None;
};

}  // namespace base
