// The secret store against a Secret Service that is locked, slow, prompting or gone, played by
// tests/support/secret_service_standin.py. Each test (discovery too) runs on a session bus of its
// own that can start no service, so the stand-in is the only Secret Service there is.
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <thread>

#include "src/platform/secret_protection_posix.h"
#include "tests/support/secret_fixtures.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::make_secret_protection;
using platform::SecretProtection;
using platform::SecretStoreOptions;
using test::to_bytes;
using Clock = std::chrono::steady_clock;
using Blob = std::vector<std::uint8_t>;

constexpr std::uint8_t SECRET_SERVICE_BLOB = 0x01;
constexpr std::uint8_t KEY_FILE_BLOB = 0x02;

GVariant* call_bus(const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* args, const char* reply_type) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, destination, path, interface, method, args,
                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

bool service_on_bus() {
  GVariant* reply =
      call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), "(b)");
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned != FALSE;
}

// The stand-in keeps its keyring in `keyring`, so that one started again finds it.
class StandIn {
 public:
  explicit StandIn(std::filesystem::path keyring) : keyring_(std::move(keyring)) { start(); }
  ~StandIn() { stop(); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  void start() {
    char* argv[] = {const_cast<char*>(GI_PYTHON), const_cast<char*>(SECRET_SERVICE_STANDIN),
                    const_cast<char*>(keyring_.c_str()), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, GI_PYTHON, nullptr, nullptr, argv, environ), 0);
    const auto deadline = Clock::now() + 20s;
    while (!service_on_bus() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(service_on_bus()) << "the stand-in did not come up";
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    const auto deadline = Clock::now() + 5s;
    while (service_on_bus() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  }

  void lock() { control("Lock", nullptr); }
  void prompts(const char* answer, std::chrono::milliseconds after) {
    control("SetPrompt", g_variant_new("(su)", answer, static_cast<guint32>(after.count())));
  }
  void delay(const char* method, std::chrono::milliseconds by) {
    control("SetDelay", g_variant_new("(su)", method, static_cast<guint32>(by.count())));
  }
  std::map<std::string, unsigned> counts() {
    std::map<std::string, unsigned> counts;
    GVariant* reply = call("Counts", nullptr, "(a{su})");
    if (reply == nullptr) return counts;
    GVariantIter* it = nullptr;
    g_variant_get(reply, "(a{su})", &it);
    const gchar* name = nullptr;
    guint32 count = 0;
    while (g_variant_iter_next(it, "{&su}", &name, &count)) counts[name] = count;
    g_variant_iter_free(it);
    g_variant_unref(reply);
    return counts;
  }

 private:
  GVariant* call(const char* method, GVariant* args, const char* reply_type) {
    return call_bus("org.freedesktop.secrets", "/test", "test.StandIn", method, args, reply_type);
  }
  void control(const char* method, GVariant* args) {
    GVariant* reply = call(method, args, nullptr);
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
  }

  std::filesystem::path keyring_;
  pid_t pid_ = -1;
};

class StandInSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only ever on a bus made for the test: the stand-in must never take a real session's name.
    if (std::getenv("KESTROVA_PRIVATE_BUS") == nullptr)
      GTEST_SKIP() << "needs the private session bus the test run gives it";
  }

  // One start of the program: a store that knows nothing yet.
  std::unique_ptr<SecretProtection> start(std::chrono::milliseconds call_limit = 30s,
                                          std::chrono::milliseconds prompt_limit = 5min) {
    SecretStoreOptions options{key_dir_.path(), true, "master-key", test::IDENTIFIER};
    options.secret_service_call_limit = call_limit;
    options.secret_service_prompt_limit = prompt_limit;
    return make_secret_protection(options);
  }

  bool key_file_made() const { return std::filesystem::exists(key_dir_.path() / "master.key"); }

  static std::string text(const std::optional<Blob>& plain) {
    return plain ? std::string(plain->begin(), plain->end()) : "(nothing)";
  }

  test::TempDir key_dir_;
  test::TempDir home_;
  const std::filesystem::path keyring_ = home_.path() / "keyring.json";
};

// The keyring is locked and the user dismisses its unlock prompt: the call fails, the key stays
// as it is, each later call asks again, and once unlocked the old blob opens.
TEST_F(StandInSecrets, ADismissedUnlockKeepsTheKey) {
  StandIn service(keyring_);
  const auto blob = start()->protect(to_bytes("hunter2"));
  ASSERT_TRUE(blob);
  ASSERT_EQ((*blob)[0], SECRET_SERVICE_BLOB);

  service.lock();
  service.prompts("dismiss", 50ms);
  auto later = start();
  EXPECT_FALSE(later->unprotect(*blob));
  EXPECT_FALSE(later->protect(to_bytes("other")));
  EXPECT_FALSE(later->unprotect(*blob));
  auto counts = service.counts();
  EXPECT_EQ(counts["Prompt"], 3u) << "each call asks the user again";
  EXPECT_EQ(counts["CreateItem"], 1u) << "a second key was made";
  EXPECT_EQ(counts["SetSecret"] + counts["Delete"], 0u) << "the key was changed";
  EXPECT_EQ(counts["items"], 1u);
  EXPECT_FALSE(key_file_made());

  service.prompts("accept", 50ms);
  EXPECT_EQ(text(later->unprotect(*blob)), "hunter2");
}

// GDBus gives up on a call after 25 s, before the store's own limit: that time-out fails the
// call like any other and never makes the key file the store's key.
TEST_F(StandInSecrets, AServiceSlowerThanTheBusFailsTheCallAndKeepsItsKind) {
  StandIn service(keyring_);
  service.delay("SearchItems", 26s);
  auto store = start();
  EXPECT_FALSE(store->protect(to_bytes("pw")));
  EXPECT_FALSE(key_file_made());

  service.delay("SearchItems", 0ms);
  const auto blob = store->protect(to_bytes("pw"));
  ASSERT_TRUE(blob);
  EXPECT_EQ((*blob)[0], SECRET_SERVICE_BLOB);
  EXPECT_FALSE(key_file_made());
}

// A prompt is waited for as long as a person needs, far beyond the limit of the service's own
// work, which still holds outside the prompt.
TEST_F(StandInSecrets, APromptGetsAPersonsTimeAndTheServiceOnlyItsOwn) {
  StandIn service(keyring_);
  const auto blob = start()->protect(to_bytes("pw"));
  ASSERT_TRUE(blob);
  service.lock();
  service.prompts("accept", 1500ms);

  auto store = start(400ms, 20s);
  const auto began = Clock::now();
  EXPECT_EQ(text(store->unprotect(*blob)), "pw");
  EXPECT_GE(Clock::now() - began, 1500ms);

  service.delay("SearchItems", 3s);
  auto slow = start(400ms, 20s);
  const auto slow_began = Clock::now();
  EXPECT_FALSE(slow->unprotect(*blob));
  EXPECT_LT(Clock::now() - slow_began, 2500ms);
}

// Blobs name their kind of key, and each opens with the key of its kind while it exists: the
// passwords a user saved with no Secret Service open after a restart with one, and the other
// way round.
TEST_F(StandInSecrets, EachBlobOpensWithTheKeyOfItsKind) {
  const auto file_blob = start()->protect(to_bytes("saved without a service"));
  ASSERT_TRUE(file_blob);
  ASSERT_EQ((*file_blob)[0], KEY_FILE_BLOB);

  StandIn service(keyring_);
  auto restarted = start();
  EXPECT_EQ(text(restarted->unprotect(*file_blob)), "saved without a service");
  const auto service_blob = restarted->protect(to_bytes("saved with one"));
  ASSERT_TRUE(service_blob);
  EXPECT_EQ((*service_blob)[0], SECRET_SERVICE_BLOB);

  // The service goes between two calls of a start that found it: new blobs are not sealed with
  // the key file meanwhile, and the key file's blobs still open.
  auto another = start();
  EXPECT_TRUE(another->unprotect(*file_blob));
  service.stop();
  EXPECT_FALSE(another->protect(to_bytes("while it is gone")));
  EXPECT_EQ(text(another->unprotect(*file_blob)), "saved without a service");
  service.start();
  const auto back = another->protect(to_bytes("back"));
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)[0], SECRET_SERVICE_BLOB);
  EXPECT_EQ(text(start()->unprotect(*service_blob)), "saved with one");
}

TEST_F(StandInSecrets, StartsMakingTheFirstKeyAtOnceAgreeOnOne) {
  StandIn service(keyring_);
  service.delay("CreateItem", 200ms);
  constexpr int STARTS = 4;
  std::vector<Blob> blobs(STARTS);
  std::vector<std::thread> threads;
  for (int i = 0; i < STARTS; ++i)
    threads.emplace_back([&, i] { blobs[i] = start()->protect(to_bytes("s")).value_or(Blob{}); });
  for (auto& t : threads) t.join();
  auto later = start();
  for (const auto& blob : blobs) {
    ASSERT_FALSE(blob.empty());
    EXPECT_TRUE(later->unprotect(blob));
  }
  EXPECT_EQ(service.counts()["items"], 1u);
}

}  // namespace
}  // namespace kestrova
