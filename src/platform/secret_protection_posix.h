// The Linux secret protection: a random 32-byte master key, kept in the Secret Service, seals
// each secret with XChaCha20-Poly1305. When no Secret Service can keep the key, it lives in a
// file of its own that only the user can read. Each kind of key tags its blobs differently, so a
// blob made under one never opens under the other.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "src/platform/secret_protection.h"

namespace kestrova {

// The longest one Secret Service call may take, an unlock prompt included: time enough to type
// a password, and a clear failure when the service cannot prompt or never answers.
inline constexpr std::chrono::milliseconds SECRET_SERVICE_CALL_LIMIT{30000};

struct SecretStoreOptions {
  // Folder of the key file, used only when the Secret Service cannot keep the key.
  std::filesystem::path key_dir;
  bool use_secret_service = true;
  // The "purpose" attribute under which the key is kept in the Secret Service.
  std::string secret_service_key_name = "master-key";
  // The application's identifier. It names the key's schema in the Secret Service and is bound
  // into every blob, so it must never change once secrets have been stored.
  std::string identifier;
  // A call that runs out is given up: the protect or unprotect fails and nothing is kept, so a
  // later one asks the service again. It never falls back to the key file, which would seal
  // under a key other than the one the service keeps.
  std::chrono::milliseconds secret_service_call_limit = SECRET_SERVICE_CALL_LIMIT;
};

// Nothing is looked up or created until the first protect or unprotect; the key found then is
// kept for the life of the object.
std::unique_ptr<SecretProtection> make_secret_protection(SecretStoreOptions options);

}  // namespace kestrova
