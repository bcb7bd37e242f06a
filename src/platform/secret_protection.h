// Protection of stored secrets for the current user: what one user seals, only that user opens,
// and only on the machine where it was sealed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova::platform {

class SecretProtection {
 public:
  virtual ~SecretProtection() = default;

  // Answers the sealed blob, or nothing when the secret cannot be sealed.
  virtual std::optional<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) = 0;
  // Answers the secret, or nothing when the blob is not one this user sealed here, or damaged.
  virtual std::optional<std::vector<std::uint8_t>> unprotect(
      std::span<const std::uint8_t> blob) = 0;
};

// The protection of this platform for the user running the process and the application
// `identifier`; built on first use and kept for the life of the process, which has one identity.
SecretProtection& default_secret_protection(const std::string& identifier);

// Overwrites memory that held a secret so that it does not linger on the heap; the compiler is
// not allowed to drop these writes.
void wipe_secret(std::span<std::uint8_t> bytes);
void wipe_secret(std::string& text);

}  // namespace kestrova::platform
