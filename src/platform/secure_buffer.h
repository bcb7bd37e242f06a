// Memory for a key, or for the text it travels as: locked against swapping, fenced by guard
// pages, and wiped when it is released.
#pragma once

#include <cstddef>
#include <utility>

namespace kestrova::platform {

class SecureBuffer {
 public:
  // Check valid(): the locked memory a process may hold is limited, and may be used up (or
  // libsodium may fail to start).
  explicit SecureBuffer(std::size_t size);
  ~SecureBuffer();
  SecureBuffer(SecureBuffer&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  SecureBuffer& operator=(SecureBuffer&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    return *this;
  }
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;

  bool valid() const { return bytes_ != nullptr; }
  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }
  char* chars() { return reinterpret_cast<char*>(bytes_); }
  std::size_t size() const { return size_; }

 private:
  unsigned char* bytes_;
  std::size_t size_;
};

}  // namespace kestrova::platform
