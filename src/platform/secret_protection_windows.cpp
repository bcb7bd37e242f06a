// Windows: the Data Protection API, bound to the current user with no prompt and no entropy.
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <limits>

#include "src/platform/secret_protection.h"

namespace kestrova::platform {

namespace {

// The system allocates the output of both calls; it is wiped and handed back with LocalFree.
std::vector<std::uint8_t> take_output(DATA_BLOB& out) {
  std::vector<std::uint8_t> bytes(out.pbData, out.pbData + out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

// A blob records its length as a 32-bit count; nothing longer can go in.
bool fits_blob(std::span<const std::uint8_t> bytes) {
  return bytes.size() <= std::numeric_limits<DWORD>::max();
}

// An empty span may carry no pointer at all, which the system refuses as a bad argument; an
// empty secret is still a secret to seal.
DATA_BLOB input_blob(std::span<const std::uint8_t> bytes) {
  static BYTE nothing = 0;
  BYTE* data = bytes.empty() ? &nothing : const_cast<BYTE*>(bytes.data());
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), data};
}

class DataProtection final : public SecretProtection {
 public:
  std::optional<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    if (!fits_blob(plain)) return std::nullopt;
    DATA_BLOB in = input_blob(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return std::nullopt;
    return take_output(out);
  }

  std::optional<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override {
    if (!fits_blob(blob)) return std::nullopt;
    DATA_BLOB in = input_blob(blob);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return std::nullopt;
    return take_output(out);
  }
};

}  // namespace

void wipe_secret(std::span<std::uint8_t> bytes) { SecureZeroMemory(bytes.data(), bytes.size()); }

void wipe_secret(std::string& text) { SecureZeroMemory(text.data(), text.size()); }

// The Data Protection API keys its blobs to the user on its own; no identifier is needed.
SecretProtection& default_secret_protection(const std::string&) {
  static DataProtection protection;
  return protection;
}

}  // namespace kestrova::platform
