#include <sodium.h>

#include "src/framework/random_bytes.h"

namespace framework {

Status fill_random(std::span<std::uint8_t> bytes) {
  if (sodium_init() < 0) return fail(Error{"libsodium failed to initialise"});
  randombytes_buf(bytes.data(), bytes.size());
  return {};
}

}  // namespace framework
