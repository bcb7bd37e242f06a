#include "src/platform/secret_protection_posix.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "src/platform/fd.h"

namespace kestrova {

namespace {

constexpr std::size_t KEY_BYTES = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t HEADER_BYTES = 1 + NONCE_BYTES;

// The first byte of every blob names the kind of key that sealed it.
constexpr std::uint8_t SECRET_SERVICE_BLOB = 0x01;
constexpr std::uint8_t KEY_FILE_BLOB = 0x02;

// Bound into every blob together with its first byte, so a blob made for another purpose, or
// with its tag rewritten, does not open.
constexpr char ASSOCIATED_DATA[] = "com.dalvern.kestrova/secret/v1";

constexpr char SCHEMA_NAME[] = "com.dalvern.kestrova.MasterKey";
constexpr char KEY_LABEL[] = "Kestrova master key";
constexpr char KEY_FILE_NAME[] = "master.key";
constexpr char APP_FOLDER[] = "com.dalvern.kestrova";

// A key in memory that is locked against swapping, fenced by guard pages, and wiped on release.
class SecureKey {
 public:
  SecureKey() : bytes_(static_cast<unsigned char*>(sodium_malloc(KEY_BYTES))) {}
  ~SecureKey() { sodium_free(bytes_); }
  SecureKey(const SecureKey&) = delete;
  SecureKey& operator=(const SecureKey&) = delete;

  bool valid() const { return bytes_ != nullptr; }
  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }

 private:
  unsigned char* bytes_;
};

// Hex text of the key while it travels to and from the Secret Service, in locked memory too.
class SecureText {
 public:
  explicit SecureText(std::size_t size)
      : text_(static_cast<char*>(sodium_malloc(size))), size_(size) {}
  ~SecureText() { sodium_free(text_); }
  SecureText(const SecureText&) = delete;
  SecureText& operator=(const SecureText&) = delete;

  bool valid() const { return text_ != nullptr; }
  char* data() { return text_; }
  std::size_t size() const { return size_; }

 private:
  char* text_;
  std::size_t size_;
};

using platform::UniqueFd;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct PasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

const SecretSchema* master_key_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = SCHEMA_NAME;
    // Items match on the schema name too, so another program's item with the same attribute is
    // never taken for our key.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "purpose";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

std::string error_message(const ErrorPtr& error) {
  return error && error->message ? error->message : "unknown error";
}

enum class Lookup { Found, Absent, Unusable };

// Reads the key kept under `name`. Unusable: the service did not answer, or what it keeps is not
// a key of ours (left alone: it may belong to a later version of the program).
Lookup look_up_service_key(const std::string& name, SecureKey& key) {
  GError* raw_error = nullptr;
  PasswordPtr text(secret_password_lookup_nonpageable_sync(master_key_schema(), nullptr, &raw_error,
                                                           "purpose", name.c_str(), nullptr));
  ErrorPtr error(raw_error);
  if (error) {
    std::fprintf(stderr, "secret protection: Secret Service unavailable: %s\n",
                 error_message(error).c_str());
    return Lookup::Unusable;
  }
  if (!text) return Lookup::Absent;
  std::size_t decoded = 0;
  const std::size_t text_size = std::strlen(text.get());
  if (text_size != KEY_BYTES * 2 ||
      sodium_hex2bin(key.data(), KEY_BYTES, text.get(), text_size, nullptr, &decoded, nullptr) !=
          0 ||
      decoded != KEY_BYTES) {
    std::fprintf(stderr, "secret protection: the Secret Service holds a malformed master key\n");
    return Lookup::Unusable;
  }
  return Lookup::Found;
}

bool service_key(const std::string& name, SecureKey& key) {
  switch (look_up_service_key(name, key)) {
    case Lookup::Found:
      return true;
    case Lookup::Unusable:
      return false;
    case Lookup::Absent:
      break;
  }
  randombytes_buf(key.data(), KEY_BYTES);
  SecureText hex(KEY_BYTES * 2 + 1);
  if (!hex.valid()) return false;
  sodium_bin2hex(hex.data(), hex.size(), key.data(), KEY_BYTES);
  GError* raw_error = nullptr;
  const bool stored = secret_password_store_sync(master_key_schema(), SECRET_COLLECTION_DEFAULT,
                                                 KEY_LABEL, hex.data(), nullptr, &raw_error,
                                                 "purpose", name.c_str(), nullptr) != FALSE;
  ErrorPtr error(raw_error);
  if (!stored) {
    std::fprintf(stderr, "secret protection: the Secret Service cannot keep the key: %s\n",
                 error_message(error).c_str());
    return false;
  }
  // Another instance may have stored its own key at the same moment; the one the service kept
  // is the one every later start will find, so use that.
  return look_up_service_key(name, key) == Lookup::Found;
}

// ---- the key file ----

// Creates each missing folder of `dir` as 0700 (a data folder is nobody else's business), then
// opens `dir` itself without following a link and makes sure only we can enter it.
UniqueFd open_key_dir(const std::filesystem::path& dir) {
  if (dir.empty() || !dir.is_absolute()) return UniqueFd();
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return UniqueFd();
  }
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return UniqueFd();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return UniqueFd();
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return UniqueFd();
  return fd;
}

enum class FileRead { Found, Absent, Refused };

// Opens the key file only when it is a plain file of ours that nobody else can read; a link,
// a device or a file with loose permissions is never used and never replaced.
FileRead read_key_file(int dir_fd, SecureKey& key) {
  UniqueFd fd(
      ::openat(dir_fd, KEY_FILE_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? FileRead::Absent : FileRead::Refused;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0600 || st.st_size != static_cast<off_t>(KEY_BYTES))
    return FileRead::Refused;
  std::size_t got = 0;
  while (got < KEY_BYTES) {
    const ssize_t n = ::read(fd.get(), key.data() + got, KEY_BYTES - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FileRead::Refused;
    got += static_cast<std::size_t>(n);
  }
  return FileRead::Found;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a new key under a private temporary name and links it into place, which fails when a
// key file already exists: two starts racing never see a half-written file, and an existing key
// is never overwritten. Answers false when the link lost the race (or failed).
bool create_key_file(int dir_fd, const SecureKey& key) {
  unsigned char tag[8];
  randombytes_buf(tag, sizeof tag);
  char tag_hex[sizeof tag * 2 + 1];
  sodium_bin2hex(tag_hex, sizeof tag_hex, tag, sizeof tag);
  const std::string temp_name = std::string(".") + KEY_FILE_NAME + "." + tag_hex;

  {
    UniqueFd fd(::openat(dir_fd, temp_name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    // The umask may only have narrowed the mode; set it exactly so the reader accepts it.
    const bool written = ::fchmod(fd.get(), 0600) == 0 &&
                         write_all(fd.get(), key.data(), KEY_BYTES) && ::fsync(fd.get()) == 0;
    if (!written) {
      ::unlinkat(dir_fd, temp_name.c_str(), 0);
      return false;
    }
  }
  const bool linked = ::linkat(dir_fd, temp_name.c_str(), dir_fd, KEY_FILE_NAME, 0) == 0;
  ::unlinkat(dir_fd, temp_name.c_str(), 0);
  if (linked) ::fsync(dir_fd);
  return linked;
}

bool file_key(const std::filesystem::path& dir, SecureKey& key) {
  UniqueFd dir_fd = open_key_dir(dir);
  if (!dir_fd.valid()) {
    std::fprintf(stderr, "secret protection: cannot use the key folder %s\n", dir.c_str());
    return false;
  }
  switch (read_key_file(dir_fd.get(), key)) {
    case FileRead::Found:
      return true;
    case FileRead::Refused:
      std::fprintf(stderr, "secret protection: refusing the key file in %s\n", dir.c_str());
      return false;
    case FileRead::Absent:
      break;
  }
  randombytes_buf(key.data(), KEY_BYTES);
  if (create_key_file(dir_fd.get(), key)) return true;
  // Someone else created it first: theirs is the key.
  return read_key_file(dir_fd.get(), key) == FileRead::Found;
}

std::vector<std::uint8_t> associated_data(std::uint8_t version) {
  std::vector<std::uint8_t> data(ASSOCIATED_DATA, ASSOCIATED_DATA + sizeof ASSOCIATED_DATA - 1);
  data.push_back(version);
  return data;
}

class SystemSecretProtection final : public SecretProtection {
 public:
  explicit SystemSecretProtection(SecretStoreOptions options)
      : options_(std::move(options)), sodium_ready_(sodium_init() >= 0) {}

  std::optional<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    std::lock_guard lock(mutex_);
    if (!ensure_key()) return std::nullopt;
    if (plain.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) return std::nullopt;
    std::vector<std::uint8_t> blob(HEADER_BYTES + plain.size() + TAG_BYTES);
    blob[0] = version_;
    randombytes_buf(blob.data() + 1, NONCE_BYTES);
    const auto ad = associated_data(version_);
    unsigned long long sealed_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + HEADER_BYTES, &sealed_size,
                                                   plain.data(), plain.size(), ad.data(), ad.size(),
                                                   nullptr, blob.data() + 1, key_->data()) != 0)
      return std::nullopt;
    return blob;
  }

  std::optional<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override {
    std::lock_guard lock(mutex_);
    if (blob.size() < HEADER_BYTES + TAG_BYTES) return std::nullopt;
    if (!ensure_key() || blob[0] != version_) return std::nullopt;
    const auto ad = associated_data(version_);
    std::vector<std::uint8_t> plain(blob.size() - HEADER_BYTES - TAG_BYTES);
    unsigned long long plain_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), &plain_size, nullptr, blob.data() + HEADER_BYTES,
            blob.size() - HEADER_BYTES, ad.data(), ad.size(), blob.data() + 1, key_->data()) != 0)
      return std::nullopt;
    return plain;
  }

 private:
  // The first call decides where the key lives; a failure is not kept, so a later call tries
  // again.
  bool ensure_key() {
    if (key_) return true;
    if (!sodium_ready_) return false;
    auto key = std::make_unique<SecureKey>();
    if (!key->valid()) return false;
    if (options_.use_secret_service && service_key(options_.secret_service_key_name, *key)) {
      version_ = SECRET_SERVICE_BLOB;
    } else if (file_key(options_.key_dir, *key)) {
      version_ = KEY_FILE_BLOB;
    } else {
      return false;
    }
    key_ = std::move(key);
    return true;
  }

  std::mutex mutex_;
  SecretStoreOptions options_;
  bool sodium_ready_;
  std::unique_ptr<SecureKey> key_;
  std::uint8_t version_ = 0;
};

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

std::filesystem::path default_key_dir() {
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
    return std::filesystem::path(data) / APP_FOLDER;
  const auto home = home_dir();
  if (home.empty()) return {};
  return home / ".local" / "share" / APP_FOLDER;
}

void wipe_secret(std::span<std::uint8_t> bytes) { sodium_memzero(bytes.data(), bytes.size()); }

void wipe_secret(std::string& text) { sodium_memzero(text.data(), text.size()); }

std::unique_ptr<SecretProtection> make_secret_protection(SecretStoreOptions options) {
  return std::make_unique<SystemSecretProtection>(std::move(options));
}

SecretProtection& default_secret_protection() {
  static SystemSecretProtection protection(
      SecretStoreOptions{default_key_dir(), true, "master-key"});
  return protection;
}

}  // namespace kestrova
