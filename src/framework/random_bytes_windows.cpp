// The system's preferred generator needs no algorithm handle and no library of ours.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <string>

#include "src/framework/random_bytes.h"

namespace framework {

Status fill_random(std::span<std::uint8_t> bytes) {
  const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0)
    return fail(Error{"the system's random generator failed: NTSTATUS " +
                      std::to_string(static_cast<unsigned long>(status))});
  return {};
}

}  // namespace framework
