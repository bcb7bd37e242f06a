#include <sodium.h>

#include "src/platform/sealed_blob.h"

namespace kestrova::platform {

namespace {

constexpr std::size_t NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t HEADER_BYTES = 1 + NONCE_BYTES;
static_assert(MASTER_KEY_BYTES == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// After the application's identifier; the blob's first byte follows it.
constexpr char ASSOCIATED_DATA_SUFFIX[] = "/secret/v1";

std::vector<std::uint8_t> associated_data(const std::string& identifier, std::uint8_t kind) {
  const std::string text = identifier + ASSOCIATED_DATA_SUFFIX;
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(kind);
  return data;
}

bool usable(const SecureBuffer& key) {
  return sodium_init() >= 0 && key.valid() && key.size() == MASTER_KEY_BYTES;
}

}  // namespace

SecureBuffer new_master_key_buffer() { return SecureBuffer(MASTER_KEY_BYTES); }

void make_random_master_key(SecureBuffer& key) {
  if (sodium_init() >= 0) randombytes_buf(key.data(), key.size());
}

std::optional<KeyKind> blob_key_kind(std::span<const std::uint8_t> blob) {
  if (blob.size() < HEADER_BYTES + TAG_BYTES) return std::nullopt;
  switch (static_cast<KeyKind>(blob[0])) {
    case KeyKind::SecretService:
    case KeyKind::KeyFile:
      return static_cast<KeyKind>(blob[0]);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> seal_blob(KeyKind kind, const SecureBuffer& key,
                                                   const std::string& identifier,
                                                   std::span<const std::uint8_t> plain) {
  if (!usable(key) || plain.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX)
    return std::nullopt;
  const auto tag = static_cast<std::uint8_t>(kind);
  std::vector<std::uint8_t> blob(HEADER_BYTES + plain.size() + TAG_BYTES);
  blob[0] = tag;
  randombytes_buf(blob.data() + 1, NONCE_BYTES);
  const auto ad = associated_data(identifier, tag);
  unsigned long long sealed_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + HEADER_BYTES, &sealed_size,
                                                 plain.data(), plain.size(), ad.data(), ad.size(),
                                                 nullptr, blob.data() + 1, key.data()) != 0)
    return std::nullopt;
  return blob;
}

std::optional<std::vector<std::uint8_t>> open_blob(const SecureBuffer& key,
                                                   const std::string& identifier,
                                                   std::span<const std::uint8_t> blob) {
  if (!usable(key) || !blob_key_kind(blob)) return std::nullopt;
  const auto ad = associated_data(identifier, blob[0]);
  std::vector<std::uint8_t> plain(blob.size() - HEADER_BYTES - TAG_BYTES);
  unsigned long long plain_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plain.data(), &plain_size, nullptr, blob.data() + HEADER_BYTES,
          blob.size() - HEADER_BYTES, ad.data(), ad.size(), blob.data() + 1, key.data()) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace kestrova::platform
