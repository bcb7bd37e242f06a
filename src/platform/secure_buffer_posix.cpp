#include <sodium.h>

#include "src/platform/secure_buffer.h"

namespace kestrova::platform {

namespace {

// The allocator needs libsodium started (it asks for the page size then); starting it again is
// cheap and safe from any thread.
unsigned char* allocate(std::size_t size) {
  if (sodium_init() < 0) return nullptr;
  return static_cast<unsigned char*>(sodium_malloc(size));
}

}  // namespace

SecureBuffer::SecureBuffer(std::size_t size) : bytes_(allocate(size)), size_(bytes_ ? size : 0) {}

SecureBuffer::~SecureBuffer() { sodium_free(bytes_); }

}  // namespace kestrova::platform
