// The master key kept in a file of its own, used only where no Secret Service is on the bus:
// `master.key`, 32 bytes, 0600, in a 0700 folder of the user's.
#pragma once

#include <filesystem>

#include "src/platform/fd.h"
#include "src/platform/secure_buffer.h"

namespace kestrova::platform {

enum class KeyRead {
  Found,
  // There is no key at all.
  Absent,
  // There may be a key, but it cannot be read now (or is not one of ours); nothing may be
  // concluded, least of all that a new key is wanted.
  Failed,
};

// Opens the folder `dir` without following a link, when it is ours, and makes sure only we can
// enter it; with `create`, each missing folder on the way is made 0700 first. Invalid on any
// failure, and when `dir` is not an absolute path.
UniqueFd open_private_dir(const std::filesystem::path& dir, bool create);

// Reads the key into `key` (a master key buffer). A link, a device, a file of another user's or
// one with loose permissions is never used.
KeyRead read_key_file(const std::filesystem::path& dir, SecureBuffer& key);

// Reads the key, or makes one when there is none. An existing key file is never replaced, and
// starts racing to make the first key all end with the one that landed.
bool read_or_create_key_file(const std::filesystem::path& dir, SecureBuffer& key);

}  // namespace kestrova::platform
