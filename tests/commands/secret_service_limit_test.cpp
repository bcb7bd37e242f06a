// A Secret Service that never answers: each call gives up at its limit, nothing falls back to the
// key file, and the page's calls are answered meanwhile. Runs in a private D-Bus session where
// the test itself starts the silent service.
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "commands/dispatch_command.h"
#include "src/framework/testing.h"
#include "src/platform/secret_protection_posix.h"
#include "tests/support/secret_fixtures.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace kestrova {
namespace {

using platform::make_secret_protection;
using platform::SecretProtection;
using platform::SecretStoreOptions;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using framework::Json;

constexpr std::chrono::milliseconds LIMIT{400};

bool name_has_owner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned != FALSE;
}

class SilentSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only ever on a bus made for the test: the stand-in must never take a real session's name.
    if (std::getenv("KESTROVA_PRIVATE_BUS") == nullptr)
      GTEST_SKIP() << "needs the private session bus the test run gives it";
    char* argv[] = {const_cast<char*>(SILENT_SECRET_SERVICE), nullptr};
    ASSERT_EQ(::posix_spawn(&service_, SILENT_SECRET_SERVICE, nullptr, nullptr, argv, environ), 0);
    const auto deadline = Clock::now() + 10s;
    while (!name_has_owner("org.freedesktop.secrets") && Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(name_has_owner("org.freedesktop.secrets"));
  }
  void TearDown() override {
    if (service_ > 0) {
      ::kill(service_, SIGKILL);
      ::waitpid(service_, nullptr, 0);
    }
  }

  std::unique_ptr<SecretProtection> store() {
    SecretStoreOptions options{key_dir_.path(), true, "master-key", test::IDENTIFIER};
    options.secret_service_call_limit = LIMIT;
    return make_secret_protection(options);
  }

  bool key_file_made() const { return std::filesystem::exists(key_dir_.path() / "master.key"); }

  pid_t service_ = -1;
  test::TempDir key_dir_;
};

TEST_F(SilentSecretService, EachCallGivesUpAtItsLimitAndNothingFallsBack) {
  auto protection = store();
  for (int attempt = 0; attempt < 2; ++attempt) {  // a failure is not kept: the next one asks again
    const auto began = Clock::now();
    EXPECT_FALSE(protection->protect(test::to_bytes("pw")));
    const auto took = Clock::now() - began;
    EXPECT_GE(took, LIMIT);
    EXPECT_LT(took, LIMIT + 2s);
  }
  EXPECT_FALSE(protection->unprotect(std::vector<std::uint8_t>(64, 1)));
  EXPECT_FALSE(key_file_made());
}

TEST_F(SilentSecretService, TheCommandFailsInTimeWhileOtherCallsAreAnswered) {
  auto protection = store();
  framework::FrameworkBuilder builder;
  builder.set_command_handler([&protection](framework::CommandInvocation invocation) {
    return dispatch_command_with(std::move(invocation), *protection);
  });
  framework::testing::TestApp app(std::move(builder));

  const auto began = Clock::now();
  auto sealing = app.start_call("encrypt_secret", {{"plaintext", "pw"}});
  EXPECT_FALSE(sealing.answered());
  EXPECT_EQ(app.call("open_devtools"), (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(app.call("decrypt_secret", {{"ciphertext", "Heslo!"}})["ok"], false);
  EXPECT_FALSE(sealing.answered());

  EXPECT_EQ(sealing.wait(LIMIT + 3s), (Json{{"ok", false}, {"error", "DPAPI encrypt failed"}}));
  EXPECT_LT(Clock::now() - began, LIMIT + 3s);
}

}  // namespace
}  // namespace kestrova
