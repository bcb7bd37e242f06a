// The format of a sealed secret: one byte naming the kind of key that sealed it, a random
// 24-byte nonce, then the XChaCha20-Poly1305 ciphertext with its tag. The application's
// identifier and the first byte are bound into the tag, so a blob made for another application,
// or with its first byte rewritten, never opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/platform/secure_buffer.h"

namespace kestrova::platform {

// Where the master key that sealed a blob is kept. The values are written into every blob.
enum class KeyKind : std::uint8_t { SecretService = 0x01, KeyFile = 0x02 };

inline constexpr std::size_t MASTER_KEY_BYTES = 32;

// A buffer for a master key; check valid().
SecureBuffer new_master_key_buffer();
// Fills `key` (a master key buffer) with fresh random bytes.
void make_random_master_key(SecureBuffer& key);

// The kind of key that sealed `blob`, or nothing when it is no blob of ours at all.
std::optional<KeyKind> blob_key_kind(std::span<const std::uint8_t> blob);

// Nothing when the secret is too long to seal or libsodium cannot start.
std::optional<std::vector<std::uint8_t>> seal_blob(KeyKind kind, const SecureBuffer& key,
                                                   const std::string& identifier,
                                                   std::span<const std::uint8_t> plain);
// Nothing when the blob is damaged, or was not sealed with this key for this application.
std::optional<std::vector<std::uint8_t>> open_blob(const SecureBuffer& key,
                                                   const std::string& identifier,
                                                   std::span<const std::uint8_t> blob);

}  // namespace kestrova::platform
