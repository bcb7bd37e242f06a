#include "src/platform/secret_protection_posix.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "src/framework/unique_handle.h"
#include "src/platform/fd.h"
#include "src/platform/log.h"
#include "src/platform/user_dirs.h"

namespace kestrova {

namespace {

constexpr std::size_t KEY_BYTES = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t HEADER_BYTES = 1 + NONCE_BYTES;

// The first byte of every blob names the kind of key that sealed it.
constexpr std::uint8_t SECRET_SERVICE_BLOB = 0x01;
constexpr std::uint8_t KEY_FILE_BLOB = 0x02;

// After the application's identifier, bound into every blob together with its first byte, so a
// blob made for another purpose, or with its tag rewritten, does not open.
constexpr char ASSOCIATED_DATA_SUFFIX[] = "/secret/v1";
// After the application's identifier, the name of the key's schema in the Secret Service.
constexpr char SCHEMA_SUFFIX[] = ".MasterKey";

constexpr char KEY_LABEL[] = "Kestrova master key";
constexpr char KEY_FILE_NAME[] = "master.key";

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

using ErrorHandle = webapp::UniqueHandle<GError*, &g_error_free>;
// The Secret Service hands passwords out in memory of its own, wiped by its own release.
using PasswordHandle = webapp::UniqueHandle<gchar*, &secret_password_free>;

// The schema under which the key is kept; `name` must outlive it.
SecretSchema master_key_schema(const std::string& name) {
  SecretSchema s{};
  s.name = name.c_str();
  // Items match on the schema name too, so another program's item with the same attribute is
  // never taken for our key.
  s.flags = SECRET_SCHEMA_NONE;
  s.attributes[0].name = "purpose";
  s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
  return s;
}

std::string error_message(const ErrorHandle& error) {
  return error && error.get()->message ? error.get()->message : "unknown error";
}

// Cancels its cancellable once the limit has passed, unless it is destroyed first. The service
// calls honour the cancellable while they wait, an unlock prompt included.
class CallLimit {
 public:
  explicit CallLimit(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!finished_changed_.wait_for(lock, limit, [this] { return finished_; }))
        g_cancellable_cancel(cancellable_);
    });
  }
  ~CallLimit() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    finished_changed_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool ran_out() const { return g_cancellable_is_cancelled(cancellable_) != FALSE; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
  std::thread watcher_;
};

// TimedOut: the service did not answer within the limit; nothing may be concluded from it.
enum class Lookup { Found, Absent, Unusable, TimedOut };

// Reads the key kept under `name`. Unusable: the service did not answer, or what it keeps is not
// a key of ours (left alone: it may belong to a later version of the program).
Lookup look_up_service_key(const SecretSchema& schema, const std::string& name,
                           std::chrono::milliseconds limit, SecureKey& key) {
  GError* raw_error = nullptr;
  PasswordHandle text;
  bool ran_out = false;
  {
    CallLimit call(limit);
    text = PasswordHandle(secret_password_lookup_nonpageable_sync(
        &schema, call.cancellable(), &raw_error, "purpose", name.c_str(), nullptr));
    ran_out = call.ran_out();
  }
  ErrorHandle error(raw_error);
  if (ran_out) {
    platform::log_line("secret protection: the Secret Service did not answer in time");
    return Lookup::TimedOut;
  }
  if (error) {
    platform::log_line("secret protection: Secret Service unavailable: " + error_message(error));
    return Lookup::Unusable;
  }
  if (!text) return Lookup::Absent;
  std::size_t decoded = 0;
  const std::size_t text_size = std::strlen(text.get());
  if (text_size != KEY_BYTES * 2 ||
      sodium_hex2bin(key.data(), KEY_BYTES, text.get(), text_size, nullptr, &decoded, nullptr) !=
          0 ||
      decoded != KEY_BYTES) {
    platform::log_line("secret protection: the Secret Service holds a malformed master key");
    return Lookup::Unusable;
  }
  return Lookup::Found;
}

enum class ServiceKey { Ready, Unusable, TimedOut };

ServiceKey service_key(const SecretSchema& schema, const std::string& name,
                       std::chrono::milliseconds limit, SecureKey& key) {
  switch (look_up_service_key(schema, name, limit, key)) {
    case Lookup::Found:
      return ServiceKey::Ready;
    case Lookup::Unusable:
      return ServiceKey::Unusable;
    case Lookup::TimedOut:
      return ServiceKey::TimedOut;
    case Lookup::Absent:
      break;
  }
  randombytes_buf(key.data(), KEY_BYTES);
  SecureText hex(KEY_BYTES * 2 + 1);
  if (!hex.valid()) return ServiceKey::Unusable;
  sodium_bin2hex(hex.data(), hex.size(), key.data(), KEY_BYTES);
  GError* raw_error = nullptr;
  bool stored = false;
  bool ran_out = false;
  {
    CallLimit call(limit);
    stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, KEY_LABEL, hex.data(),
                                        call.cancellable(), &raw_error, "purpose", name.c_str(),
                                        nullptr) != FALSE;
    ran_out = call.ran_out();
  }
  ErrorHandle error(raw_error);
  if (ran_out) {
    platform::log_line("secret protection: the Secret Service did not answer in time");
    return ServiceKey::TimedOut;
  }
  if (!stored) {
    platform::log_line("secret protection: the Secret Service cannot keep the key: " +
                       error_message(error));
    return ServiceKey::Unusable;
  }
  // Another instance may have stored its own key at the same moment; the one the service kept
  // is the one every later start will find, so use that.
  switch (look_up_service_key(schema, name, limit, key)) {
    case Lookup::Found:
      return ServiceKey::Ready;
    case Lookup::TimedOut:
      return ServiceKey::TimedOut;
    default:
      return ServiceKey::Unusable;
  }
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
    platform::log_line("secret protection: cannot use the key folder " + dir.string());
    return false;
  }
  switch (read_key_file(dir_fd.get(), key)) {
    case FileRead::Found:
      return true;
    case FileRead::Refused:
      platform::log_line("secret protection: refusing the key file in " + dir.string());
      return false;
    case FileRead::Absent:
      break;
  }
  randombytes_buf(key.data(), KEY_BYTES);
  if (create_key_file(dir_fd.get(), key)) return true;
  // Someone else created it first: theirs is the key.
  return read_key_file(dir_fd.get(), key) == FileRead::Found;
}

std::vector<std::uint8_t> associated_data(const std::string& identifier, std::uint8_t version) {
  const std::string text = identifier + ASSOCIATED_DATA_SUFFIX;
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(version);
  return data;
}

class SystemSecretProtection final : public SecretProtection {
 public:
  explicit SystemSecretProtection(SecretStoreOptions options)
      : options_(std::move(options)),
        schema_name_(options_.identifier + SCHEMA_SUFFIX),
        schema_(master_key_schema(schema_name_)),
        sodium_ready_(sodium_init() >= 0) {}

  std::optional<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    std::lock_guard lock(mutex_);
    if (!ensure_key()) return std::nullopt;
    if (plain.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) return std::nullopt;
    std::vector<std::uint8_t> blob(HEADER_BYTES + plain.size() + TAG_BYTES);
    blob[0] = version_;
    randombytes_buf(blob.data() + 1, NONCE_BYTES);
    const auto ad = associated_data(options_.identifier, version_);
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
    const auto ad = associated_data(options_.identifier, version_);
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
    const ServiceKey from_service = options_.use_secret_service
                                        ? service_key(schema_, options_.secret_service_key_name,
                                                      options_.secret_service_call_limit, *key)
                                        : ServiceKey::Unusable;
    if (from_service == ServiceKey::TimedOut) return false;
    if (from_service == ServiceKey::Ready) {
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
  std::string schema_name_;
  SecretSchema schema_;
  bool sodium_ready_;
  std::unique_ptr<SecureKey> key_;
  std::uint8_t version_ = 0;
};

}  // namespace

void wipe_secret(std::span<std::uint8_t> bytes) { sodium_memzero(bytes.data(), bytes.size()); }

void wipe_secret(std::string& text) { sodium_memzero(text.data(), text.size()); }

std::unique_ptr<SecretProtection> make_secret_protection(SecretStoreOptions options) {
  return std::make_unique<SystemSecretProtection>(std::move(options));
}

SecretProtection& default_secret_protection(const std::string& identifier) {
  static SystemSecretProtection protection(
      SecretStoreOptions{platform::user_data_dir(identifier), true, "master-key", identifier});
  return protection;
}

}  // namespace kestrova
