// The master key kept in the Secret Service, as 64 hex digits under a schema of the
// application's own. Every call runs on the caller's thread with a time limit; while the service
// shows a prompt to a person, the wait is a person's.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "src/platform/key_file.h"
#include "src/platform/secure_buffer.h"

namespace kestrova::platform {

// The longest the service's own work for one key may take.
inline constexpr std::chrono::milliseconds SECRET_SERVICE_CALL_LIMIT{30000};
// The longest a prompt the service shows (to unlock the keyring, or to choose the password of a
// new one) is waited for: time for a person to come back to the desk and type a password.
inline constexpr std::chrono::milliseconds SECRET_SERVICE_PROMPT_LIMIT{5 * 60 * 1000};

struct SecretServiceKeyOptions {
  // Names the key's schema; must never change once secrets have been stored.
  std::string identifier;
  // The "purpose" attribute the key is kept under.
  std::string key_name = "master-key";
  // A folder of the user's where starts that make the first key at once take turns.
  std::filesystem::path lock_dir;
  std::chrono::milliseconds call_limit = SECRET_SERVICE_CALL_LIMIT;
  std::chrono::milliseconds prompt_limit = SECRET_SERVICE_PROMPT_LIMIT;
};

enum class ServicePresence { Present, Absent, Unknown };

// Present when the session bus has the Secret Service's name owned or can start its owner;
// Absent when it has neither, or there is no session bus at all; Unknown when the bus did not
// answer within `limit`.
ServicePresence secret_service_presence(std::chrono::milliseconds limit);

// Reads the key into `key` (a master key buffer), unlocking it (which may prompt) when it is
// locked. Absent only when the service keeps no such item at all, locked or not; a locked key
// that stays locked (the prompt dismissed), a service that fails or runs out of time, and an
// item that holds no key of ours are all Failed.
KeyRead read_service_key(const SecretServiceKeyOptions& options, SecureBuffer& key);

// Reads the key, or makes one when the service keeps none at all. An existing item is never
// replaced or deleted; starts that make the first key at once end with the same one.
bool read_or_create_service_key(const SecretServiceKeyOptions& options, SecureBuffer& key);

}  // namespace kestrova::platform
