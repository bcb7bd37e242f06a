// The key-file backend, used when no Secret Service can keep the master key.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "src/platform/secret_protection_posix.h"
#include "src/platform/user_dirs.h"
#include "tests/support/secret_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kestrova {
namespace {

using platform::make_secret_protection;
using platform::SecretProtection;
using test::TempDir;
using test::to_bytes;

namespace fs = std::filesystem;

const std::string IDENTIFIER = "com.dalvern.kestrova";

// Each call builds a new store, so a second one on the same folder plays a later start of the
// program. The tests that use it pass the folder directly and do not depend on the environment.
std::unique_ptr<SecretProtection> key_file_store(const fs::path& dir) {
  return make_secret_protection({dir, false, "master-key", IDENTIFIER});
}

// Uses lstat, so a symbolic link would report itself and not its target. The mask drops the file
// type but keeps the setuid, setgid and sticky bits, so a match with 0600 also means none of those
// is set.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(KeyFileSecrets, RoundTripsAndKeepsTheKeyForLaterStarts) {
  TempDir tmp;
  auto first = key_file_store(tmp.path());
  auto later = key_file_store(tmp.path());
  for (const auto& text : test::sample_texts()) {
    auto blob = first->protect(to_bytes(text));
    ASSERT_TRUE(blob);
    // A fresh nonce each time: equal secrets do not give equal blobs.
    EXPECT_NE(*blob, *first->protect(to_bytes(text)));
    // Opened by the other store, so the key has to be shared through the folder and not just held
    // by the store that made the blob.
    auto plain = later->unprotect(*blob);
    ASSERT_TRUE(plain) << text.substr(0, 20);
    EXPECT_EQ(*plain, to_bytes(text));
  }
}

TEST(KeyFileSecrets, KeepsTheKeyInAFileOnlyTheUserCanReach) {
  TempDir tmp;
  // Neither "data" nor the folder below it exists yet, so the store has to create both, each
  // closed to others.
  const fs::path dir = tmp.path() / "data" / "com.dalvern.kestrova";
  ASSERT_TRUE(key_file_store(dir)->protect(to_bytes("x")));
  EXPECT_EQ(mode_of(tmp.path() / "data"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "master.key"), 0600u);
  EXPECT_EQ(fs::file_size(dir / "master.key"), 32u);
  // Nothing but the key is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(KeyFileSecrets, TightensAFolderThatOthersCouldEnter) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "app";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_TRUE(key_file_store(dir)->protect(to_bytes("x")));
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(KeyFileSecrets, ABlobOfAnotherKeyNeverOpens) {
  // The blob is intact and well formed here; only the key differs, one per folder.
  TempDir mine, theirs;
  auto blob = key_file_store(theirs.path())->protect(to_bytes("their secret"));
  ASSERT_TRUE(blob);
  EXPECT_FALSE(key_file_store(mine.path())->unprotect(*blob));
}

TEST(KeyFileSecrets, DamagedOrForeignBlobsFail) {
  TempDir tmp;
  auto store = key_file_store(tmp.path());
  const auto blob = *store->protect(to_bytes("secret"));
  for (std::size_t i = 0; i < blob.size(); ++i) {
    // The step of 7 gives bits 0 and 7 only, so each byte is tried with masks 0x01 and 0x80.
    for (int bit = 0; bit < 8; bit += 7) {
      auto flipped = blob;
      flipped[i] = static_cast<std::uint8_t>(flipped[i] ^ (1u << bit));
      EXPECT_FALSE(store->unprotect(flipped)) << "byte " << i << " bit " << bit;
    }
  }
  // Runs from the empty blob to one byte short of the whole.
  for (std::size_t size = 0; size < blob.size(); ++size)
    EXPECT_FALSE(store->unprotect(std::span(blob).first(size))) << size;
  auto longer = blob;
  longer.push_back(0);
  EXPECT_FALSE(store->unprotect(longer));
  // None of these may equal the version byte that protect writes, or the copy would be the
  // original blob and open.
  for (std::uint8_t version : std::vector<std::uint8_t>{0x00, 0x01, 0x03, 0xFF}) {
    auto other = blob;
    other[0] = version;
    EXPECT_FALSE(store->unprotect(other)) << int(version);
  }
  // The untouched blob still opens, so the failures above come from the changes and not from a
  // store that stopped working.
  EXPECT_TRUE(store->unprotect(blob));
}

// What already stands at master.key when the store first needs a key.
enum class Planted { SymlinkToKey, LooseMode, Directory, Fifo, WrongSize };

TEST(KeyFileSecrets, NeverUsesOrReplacesAnUnsafeKeyFile) {
  for (Planted planted : {Planted::SymlinkToKey, Planted::LooseMode, Planted::Directory,
                          Planted::Fifo, Planted::WrongSize}) {
    TempDir tmp;
    const fs::path key = tmp.path() / "master.key";
    const fs::path elsewhere = tmp.path() / "elsewhere";
    {
      // Right size and, after the next line, right mode, so in the symlink case only the link
      // itself is wrong.
      std::ofstream(elsewhere, std::ios::binary) << std::string(32, 'k');
      fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
    }
    switch (planted) {
      case Planted::SymlinkToKey:
        fs::create_symlink(elsewhere, key);
        break;
      case Planted::LooseMode:
        fs::copy_file(elsewhere, key);
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
        break;
      case Planted::Directory:
        fs::create_directory(key);
        break;
      case Planted::Fifo:
        // A plain open for reading would block here, as no writer ever comes; a store doing that
        // would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
        break;
      case Planted::WrongSize:
        // One byte short of the 32 a key takes, with the mode correct.
        std::ofstream(key, std::ios::binary) << std::string(31, 'k');
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
        break;
    }
    // symlink_status does not follow links, so a link swapped for a regular file shows up as a
    // changed type.
    const auto before = fs::symlink_status(key).type();
    auto store = key_file_store(tmp.path());
    EXPECT_FALSE(store->protect(to_bytes("x"))) << int(planted);
    EXPECT_EQ(fs::symlink_status(key).type(), before) << int(planted);
    EXPECT_EQ(fs::file_size(elsewhere), 32u);
  }
}

// Whichever start gets its key into the file, the others must seal with that same key. One that
// kept its own losing key would return a blob that no later start could open.
TEST(KeyFileSecrets, StartsRacingForTheFirstKeyAgreeOnOne) {
  TempDir tmp;
  constexpr int STARTS = 8;
  // Sized before the threads start, so each writes only its own element and nothing is reallocated
  // under them.
  std::vector<std::vector<std::uint8_t>> blobs(STARTS);
  std::vector<std::thread> threads;
  for (int i = 0; i < STARTS; ++i)
    threads.emplace_back([&, i] {
      // A failed protect becomes an empty blob, which the ASSERT after the joins reports from the
      // test's own thread.
      blobs[i] =
          key_file_store(tmp.path())->protect(to_bytes("s")).value_or(std::vector<std::uint8_t>{});
    });
  for (auto& t : threads) t.join();
  auto later = key_file_store(tmp.path());
  for (const auto& blob : blobs) {
    ASSERT_FALSE(blob.empty());
    EXPECT_TRUE(later->unprotect(blob));
  }
}

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  // A null value removes the variable. The old value is copied into a string before the change,
  // because setenv and unsetenv may invalidate the pointer getenv returned.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // Newest first, since a name may be saved more than once. The data-home test saves the
    // original XDG_DATA_HOME, then "/srv/data", then "relative/data"; undoing them backwards
    // leaves the original in place last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  // One entry per set() call; nullopt records that the variable was unset, which differs from
  // empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(KeyFileSecrets, KeyFolderFollowsTheDataHome) {
  ScopedEnv env;
  env.set("HOME", "/home/someone");
  env.set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(platform::user_data_dir(IDENTIFIER), fs::path("/srv/data/com.dalvern.kestrova"));
  // A relative data home is ignored, giving the same folder under HOME as an unset one.
  env.set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(platform::user_data_dir(IDENTIFIER),
            fs::path("/home/someone/.local/share/com.dalvern.kestrova"));
  env.set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(platform::user_data_dir(IDENTIFIER),
            fs::path("/home/someone/.local/share/com.dalvern.kestrova"));
}

// With no session bus at all, the store falls back to the key file in the data home. The bus
// address points nowhere, so a real keyring of whoever runs the tests is never touched.
TEST(KeyFileSecrets, FallsBackToTheKeyFileWithoutASessionBus) {
  TempDir tmp;
  // Declared after tmp, so the variables are restored before the folder they point into is
  // removed.
  ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp.path() / "no-bus").string()).c_str());
  env.set("XDG_DATA_HOME", tmp.path().c_str());
  auto store =
      make_secret_protection({platform::user_data_dir(IDENTIFIER), true, "master-key", IDENTIFIER});
  auto blob = store->protect(to_bytes("Grüße, Müller"));
  ASSERT_TRUE(blob);
  EXPECT_EQ(mode_of(tmp.path() / "com.dalvern.kestrova" / "master.key"), 0600u);
  // The plain key-file store opens the same blob, which ties the sealing key to the file in that
  // folder.
  EXPECT_EQ(*key_file_store(tmp.path() / "com.dalvern.kestrova")->unprotect(*blob),
            to_bytes("Grüße, Müller"));
}

}  // namespace
}  // namespace kestrova
