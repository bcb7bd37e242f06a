#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "src/platform/key_file.h"
#include "src/platform/log.h"
#include "src/platform/sealed_blob.h"

namespace kestrova::platform {

namespace {

constexpr char KEY_FILE_NAME[] = "master.key";

KeyRead read_key_file_at(int dir_fd, SecureBuffer& key) {
  UniqueFd fd(
      ::openat(dir_fd, KEY_FILE_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? KeyRead::Absent : KeyRead::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0600 || st.st_size != static_cast<off_t>(MASTER_KEY_BYTES))
    return KeyRead::Failed;
  std::size_t got = 0;
  while (got < MASTER_KEY_BYTES) {
    const ssize_t n = ::read(fd.get(), key.data() + got, MASTER_KEY_BYTES - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return KeyRead::Failed;
    got += static_cast<std::size_t>(n);
  }
  return KeyRead::Found;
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

// Writes the key under a private temporary name and links it into place, which fails when a key
// file already exists: a racing start never sees a half-written file, and an existing key is
// never overwritten. Answers false when the link lost the race (or failed).
bool create_key_file_at(int dir_fd, const SecureBuffer& key) {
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
                         write_all(fd.get(), key.data(), MASTER_KEY_BYTES) &&
                         ::fsync(fd.get()) == 0;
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

}  // namespace

UniqueFd open_private_dir(const std::filesystem::path& dir, bool create) {
  if (dir.empty() || !dir.is_absolute()) return UniqueFd();
  if (create) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
      partial /= part;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return UniqueFd();
    }
  }
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return UniqueFd();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return UniqueFd();
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return UniqueFd();
  return fd;
}

KeyRead read_key_file(const std::filesystem::path& dir, SecureBuffer& key) {
  UniqueFd dir_fd = open_private_dir(dir, false);
  if (!dir_fd.valid()) {
    // A folder that is not there holds no key; one that is there but not usable might.
    struct stat st {};
    return ::lstat(dir.c_str(), &st) != 0 && errno == ENOENT ? KeyRead::Absent : KeyRead::Failed;
  }
  const KeyRead read = read_key_file_at(dir_fd.get(), key);
  if (read == KeyRead::Failed)
    log_line("secret protection: refusing the key file in " + dir.string());
  return read;
}

bool read_or_create_key_file(const std::filesystem::path& dir, SecureBuffer& key) {
  UniqueFd dir_fd = open_private_dir(dir, true);
  if (!dir_fd.valid()) {
    log_line("secret protection: cannot use the key folder " + dir.string());
    return false;
  }
  switch (read_key_file_at(dir_fd.get(), key)) {
    case KeyRead::Found:
      return true;
    case KeyRead::Failed:
      log_line("secret protection: refusing the key file in " + dir.string());
      return false;
    case KeyRead::Absent:
      break;
  }
  make_random_master_key(key);
  if (create_key_file_at(dir_fd.get(), key)) return true;
  // Another start made it first: theirs is the key.
  return read_key_file_at(dir_fd.get(), key) == KeyRead::Found;
}

}  // namespace kestrova::platform
