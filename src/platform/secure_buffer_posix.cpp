#include <sodium.h>

#include "src/platform/secure_buffer.h"

namespace kestrova::platform {

// sodium_init() is called by whoever makes the first key, before any buffer is needed; the
// allocator itself works either way.
SecureBuffer::SecureBuffer(std::size_t size)
    : bytes_(static_cast<unsigned char*>(sodium_malloc(size))), size_(bytes_ ? size : 0) {}

SecureBuffer::~SecureBuffer() { sodium_free(bytes_); }

}  // namespace kestrova::platform
