// The Linux secret protection: a random 32-byte master key seals each secret (sealed_blob.h).
// New secrets are sealed with the key kept in the Secret Service (secret_service_key.h), or,
// where no Secret Service is on the bus at all, with the key file (key_file.h); each blob is
// opened with the key of its own kind for as long as that key exists.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "src/platform/secret_protection.h"
#include "src/platform/secret_service_key.h"

namespace kestrova::platform {

struct SecretStoreOptions {
  // Folder of the key file; starts that make the first Secret Service key take turns here too.
  std::filesystem::path key_dir;
  // Without it the Secret Service is never asked, as if there were none.
  bool use_secret_service = true;
  // The "purpose" attribute under which the key is kept in the Secret Service.
  std::string secret_service_key_name = "master-key";
  // The application's identifier. It names the key's schema in the Secret Service and is bound
  // into every blob, so it must never change once secrets have been stored.
  std::string identifier;
  // A call that runs out fails, keeps nothing, and the next one asks the service again; it
  // never turns to the key file.
  std::chrono::milliseconds secret_service_call_limit = SECRET_SERVICE_CALL_LIMIT;
  std::chrono::milliseconds secret_service_prompt_limit = SECRET_SERVICE_PROMPT_LIMIT;
};

// Nothing is looked up or created until the first protect or unprotect; a key found is kept for
// the life of the object.
std::unique_ptr<SecretProtection> make_secret_protection(SecretStoreOptions options);

}  // namespace kestrova::platform
