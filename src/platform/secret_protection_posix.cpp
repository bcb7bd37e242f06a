#include "src/platform/secret_protection_posix.h"

#include <sodium.h>

#include <mutex>
#include <optional>
#include <utility>

#include "src/platform/key_file.h"
#include "src/platform/log.h"
#include "src/platform/sealed_blob.h"
#include "src/platform/user_dirs.h"

namespace kestrova::platform {

namespace {

class SystemSecretProtection final : public SecretProtection {
 public:
  explicit SystemSecretProtection(SecretStoreOptions options)
      : options_(std::move(options)),
        service_options_{options_.identifier, options_.secret_service_key_name, options_.key_dir,
                         options_.secret_service_call_limit, options_.secret_service_prompt_limit} {
  }

  std::optional<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    std::lock_guard lock(mutex_);
    const std::optional<KeyKind> kind = kind_for_new_blobs();
    if (!kind) return std::nullopt;
    const SecureBuffer* key = key_of(*kind, true);
    if (key == nullptr) return std::nullopt;
    return seal_blob(*kind, *key, options_.identifier, plain);
  }

  std::optional<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override {
    std::lock_guard lock(mutex_);
    // The first call of either kind decides; a blob's own kind needs no decision to open.
    (void)kind_for_new_blobs();
    const std::optional<KeyKind> kind = blob_key_kind(blob);
    if (!kind) return std::nullopt;
    const SecureBuffer* key = key_of(*kind, false);
    if (key == nullptr) return std::nullopt;
    return open_blob(*key, options_.identifier, blob);
  }

 private:
  // Decided once: the Secret Service whenever the bus has one, however slow or locked it is;
  // the key file only where it has none at all. A bus that does not answer decides nothing.
  std::optional<KeyKind> kind_for_new_blobs() {
    if (new_blob_kind_) return new_blob_kind_;
    if (!options_.use_secret_service) {
      new_blob_kind_ = KeyKind::KeyFile;
    } else {
      switch (secret_service_presence(options_.secret_service_call_limit)) {
        case ServicePresence::Present:
          new_blob_kind_ = KeyKind::SecretService;
          break;
        case ServicePresence::Absent:
          log_line("secret protection: no Secret Service on the bus; using the key file");
          new_blob_kind_ = KeyKind::KeyFile;
          break;
        case ServicePresence::Unknown:
          break;
      }
    }
    return new_blob_kind_;
  }

  // The key of `kind`, made first when `create` and there is none. A failure keeps nothing, so
  // the next call asks again.
  const SecureBuffer* key_of(KeyKind kind, bool create) {
    std::optional<SecureBuffer>& cached = kind == KeyKind::SecretService ? service_key_ : file_key_;
    if (cached) return &*cached;
    SecureBuffer key = new_master_key_buffer();
    if (!key.valid()) return nullptr;
    bool found = false;
    if (kind == KeyKind::SecretService) {
      if (!options_.use_secret_service) return nullptr;
      found = create ? read_or_create_service_key(service_options_, key)
                     : read_service_key(service_options_, key) == KeyRead::Found;
    } else {
      found = create ? read_or_create_key_file(options_.key_dir, key)
                     : read_key_file(options_.key_dir, key) == KeyRead::Found;
    }
    if (!found) return nullptr;
    cached = std::move(key);
    return &*cached;
  }

  std::mutex mutex_;
  const SecretStoreOptions options_;
  const SecretServiceKeyOptions service_options_;
  std::optional<KeyKind> new_blob_kind_;
  std::optional<SecureBuffer> service_key_;
  std::optional<SecureBuffer> file_key_;
};

}  // namespace

void wipe_secret(std::span<std::uint8_t> bytes) { sodium_memzero(bytes.data(), bytes.size()); }

void wipe_secret(std::string& text) { sodium_memzero(text.data(), text.size()); }

std::unique_ptr<SecretProtection> make_secret_protection(SecretStoreOptions options) {
  return std::make_unique<SystemSecretProtection>(std::move(options));
}

SecretProtection& default_secret_protection(const std::string& identifier) {
  static SystemSecretProtection protection(
      SecretStoreOptions{user_data_dir(identifier), true, "master-key", identifier});
  return protection;
}

}  // namespace kestrova::platform
