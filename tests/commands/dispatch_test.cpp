// The host commands as the page reaches them: through the framework's router, with the real
// sealing code on a key file of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/base64.h"
#include "commands/dispatch_command.h"
#include "src/framework/testing.h"
#include "src/platform/secret_protection_posix.h"
#include "tests/support/secret_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kestrova {
namespace {

using framework::Json;
using platform::make_secret_protection;
using platform::SecretProtection;
using test::TempDir;
using test::to_bytes;

// Passes calls on to a real store, counting them; can be told to fail or to answer fixed bytes.
class WatchedProtection final : public SecretProtection {
 public:
  // The wrapped store is held by reference and must outlive this object; the fixture declares it
  // first for that reason.
  explicit WatchedProtection(SecretProtection& inner) : inner_(inner) {}

  std::optional<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    // Counting comes before the failure switch, so a refused call still counts as one that reached
    // protection. Tests that expect zero therefore prove the command stopped earlier.
    ++protect_calls;
    if (fail) return std::nullopt;
    return inner_.protect(plain);
  }
  std::optional<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override {
    ++unprotect_calls;
    if (fail) return std::nullopt;
    if (opened_bytes) return opened_bytes;
    return inner_.unprotect(blob);
  }

  // The counters are atomic because the secret commands run on a thread of their own while the
  // test reads the totals from its own thread.
  std::atomic<int> protect_calls = 0;
  std::atomic<int> unprotect_calls = 0;
  bool fail = false;
  std::optional<std::vector<std::uint8_t>> opened_bytes;

 private:
  SecretProtection& inner_;
};

class HostCommands : public ::testing::Test {
 protected:
  // Members are built in declaration order whatever order this list has: the folder, the store
  // that keeps its key there, the wrapper around the store, then the app whose handler uses the
  // wrapper. The fresh folder gives each test its own key.
  HostCommands()
      : store_(make_secret_protection({key_dir_.path(), false, "master-key", test::IDENTIFIER})),
        watched_(*store_),
        app_(builder_with_handler()) {}

  framework::FrameworkBuilder builder_with_handler() {
    framework::FrameworkBuilder builder;
    builder.set_command_handler([this](framework::CommandInvocation invocation) {
      return dispatch_command_with(std::move(invocation), watched_);
    });
    return builder;
  }

  // The envelope the page receives; the secret commands answer from a thread of their own.
  Json call(const std::string& command, Json arguments) {
    // The wait has a bound, so a command that never answers cannot hang the whole run.
    return app_.start_call(command, std::move(arguments)).wait(std::chrono::seconds(10));
  }

  // Uses EXPECT because the ASSERT macros need a function returning void. If sealing fails, the
  // missing value member becomes an empty string and the calling test carries on with that.
  std::string encrypt(const std::string& text) {
    const Json answer = call("encrypt_secret", {{"plaintext", text}});
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    return answer.value("value", "");
  }

  Json decrypt(const std::string& text) { return call("decrypt_secret", {{"ciphertext", text}}); }

  // Both envelopes are compared whole, so an extra or missing member in an answer fails a test
  // just as a wrong text does.
  static Json rejection(const std::string& text) { return {{"ok", false}, {"error", text}}; }
  static Json success(Json value) { return {{"ok", true}, {"value", std::move(value)}}; }

  TempDir key_dir_;
  std::unique_ptr<SecretProtection> store_;
  WatchedProtection watched_;
  framework::testing::TestApp app_;
};

TEST_F(HostCommands, SecretsRoundTripThroughCanonicalBase64) {
  for (const auto& text : test::sample_texts()) {
    const std::string sealed = encrypt(text);
    auto decoded = base64_decode(sealed);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(base64_encode(decoded.value()), sealed);
    EXPECT_EQ(decrypt(sealed), success(text)) << text.substr(0, 20);
  }
}

TEST_F(HostCommands, MembersOtherThanTheOneReadAreIgnored) {
  // The ciphertext here is a number, which decrypt_secret would reject; encrypt_secret must not
  // look at it. The decrypt call below does the same with a null plaintext.
  const Json answer =
      call("encrypt_secret", {{"plaintext", "pw"}, {"ciphertext", 5}, {"extra", {1, 2}}});
  ASSERT_EQ(answer["ok"], true);
  EXPECT_EQ(call("decrypt_secret", {{"ciphertext", answer["value"]}, {"plaintext", nullptr}}),
            success("pw"));
}

TEST_F(HostCommands, ABlobOfAnotherUserDoesNotDecrypt) {
  TempDir other_dir;
  // The options match the fixture's except for the folder, so only the key differs. Sealing
  // directly on this store skips the command, and the blob is well formed but made under a foreign
  // key.
  auto other_user =
      make_secret_protection({other_dir.path(), false, "master-key", test::IDENTIFIER});
  const std::string theirs = base64_encode(*other_user->protect(to_bytes("their password")));
  EXPECT_EQ(decrypt(theirs), rejection("DPAPI decrypt failed"));
}

TEST_F(HostCommands, DamagedBlobsDoNotDecrypt) {
  auto blob = base64_decode(encrypt("secret")).value();
  auto flipped = blob;
  flipped[flipped.size() - 5] ^= 0x01;
  EXPECT_EQ(decrypt(base64_encode(flipped)), rejection("DPAPI decrypt failed"));
  blob.resize(blob.size() - 3);
  EXPECT_EQ(decrypt(base64_encode(blob)), rejection("DPAPI decrypt failed"));
}

TEST_F(HostCommands, TextThatIsNotBase64NeverReachesProtection) {
  // Offsets count from zero, so the exclamation mark (33) in the first case is at 5. Five symbols
  // fail on length, since one left over carries six bits, less than a byte. In the last case J has
  // the value 9, binary 001001; two bytes use only its top four bits, and the leftover 01 must be
  // zero. I, value 8, would pass that check, but without its equals sign it fails on padding.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Heslo!2024", "Invalid symbol 33, offset 5."},
      {"correct horse", "Invalid symbol 32, offset 7."},
      {"QUJD=", "Invalid symbol 61, offset 4."},
      {"QUJDR", "Invalid input length: 5"},
      {"QUI", "Invalid padding"},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(decrypt(text), rejection(error)) << text;
  EXPECT_EQ(watched_.unprotect_calls, 0);
}

TEST_F(HostCommands, APlainPasswordThatIsValidBase64FailsInProtection) {
  // Eight symbols of the alphabet decode to six bytes, and the empty text decodes to none. Neither
  // is a decoding error, so both reach the store and are refused there, which the count of two
  // confirms.
  EXPECT_EQ(decrypt("Heslo123"), rejection("DPAPI decrypt failed"));
  EXPECT_EQ(decrypt(""), rejection("DPAPI decrypt failed"));
  EXPECT_EQ(watched_.unprotect_calls, 2);
}

TEST_F(HostCommands, OpenedBytesThatAreNotUtf8ReadWithReplacementCharacters) {
  // Sealed on the store itself, because a plaintext sent as JSON has to be valid UTF-8. The lone
  // FF, the cut-off pair E2 82 and the final C3 each become one replacement character, three in
  // all.
  const std::string sealed = base64_encode(*store_->protect(to_bytes("ok\xFF\xE2\x82 \xC3")));
  EXPECT_EQ(decrypt(sealed), success("ok\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD"));
}

TEST_F(HostCommands, ProtectionFailuresAnswerTheirOwnTexts) {
  // Sealed before the switch is set, so the later decrypt fails because of the store and not
  // because of its input.
  const std::string sealed = encrypt("pw");
  watched_.fail = true;
  EXPECT_EQ(call("encrypt_secret", {{"plaintext", "pw"}}), rejection("DPAPI encrypt failed"));
  EXPECT_EQ(decrypt(sealed), rejection("DPAPI decrypt failed"));
}

TEST_F(HostCommands, ArgumentsTheFrameworkCannotReadAreRejectedBeforeAnyStep) {
  const std::vector<std::tuple<std::string, Json, std::string, std::string>> cases = {
      {"encrypt_secret", Json::object(), "plaintext", "missing required argument"},
      {"encrypt_secret", {{"ciphertext", "pw"}}, "plaintext", "missing required argument"},
      {"encrypt_secret", {{"plaintext", 42}}, "plaintext", "expected a string"},
      {"encrypt_secret", {{"plaintext", nullptr}}, "plaintext", "expected a string"},
      {"decrypt_secret", Json::object(), "ciphertext", "missing required argument"},
      {"decrypt_secret", {{"ciphertext", {"QQ=="}}}, "ciphertext", "expected a string"},
      {"decrypt_secret", {{"ciphertext", {{"a", "b"}}}}, "ciphertext", "expected a string"},
  };
  for (const auto& [command, arguments, name, problem] : cases) {
    EXPECT_EQ(call(command, arguments),
              rejection(framework::argument_error_text(command, name, problem)))
        << command << " " << arguments.dump();
  }
  EXPECT_EQ(watched_.protect_calls, 0);
  EXPECT_EQ(watched_.unprotect_calls, 0);
}

TEST_F(HostCommands, OpenDevtoolsOpensTheCallingWindowsToolsAndAnswersNull) {
  // The window argument names another window, yet both entries in inspected() are main: the target
  // comes from the calling window, never from the arguments. The value is an explicit null, not an
  // absent member.
  EXPECT_EQ(call("open_devtools", Json::object()), success(nullptr));
  EXPECT_EQ(call("open_devtools", {{"window", "other"}, {"extra", true}}), success(nullptr));
  EXPECT_EQ(app_.inspected(), (std::vector<std::string>{"main", "main"}));
}

// Direct calls, to see what the handler itself returns and how often it answers.
struct Outcome {
  bool handled;
  int answers;
};

Outcome invoke(bool (*handler)(const framework::CommandInvocation&, SecretProtection&),
               SecretProtection& protection, framework::testing::TestApp& app,
               const std::string& command, Json arguments) {
  auto answers = std::make_shared<std::atomic<int>>(0);
  framework::CommandInvocation invocation{
      command, std::move(arguments), framework::Window("main", app.handle()),
      framework::Responder([answers](bool, Json) { ++*answers; })};
  const bool handled = handler(std::move(invocation), protection);
  // A late answer would come within this time; a second one too.
  if (handled) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return {handled, answers->load()};
}

TEST_F(HostCommands, OnlyTheExactNamesAreHandledAndEachIsAnsweredOnce) {
  // The arguments satisfy both secret commands at once. QQ== is valid base64, so decrypt_secret
  // gets as far as the store; whether it opens does not matter here, only that one answer comes.
  for (const std::string name : {"open_devtools", "encrypt_secret", "decrypt_secret"}) {
    const auto outcome = invoke(dispatch_command_with, watched_, app_, name,
                                {{"plaintext", "pw"}, {"ciphertext", "QQ=="}});
    EXPECT_TRUE(outcome.handled) << name;
    EXPECT_EQ(outcome.answers, 1) << name;
  }
  // The explicit length of 14 keeps the trailing NUL after the 13 letters; built from the plain
  // literal, the string would equal the real name and be handled.
  for (const std::string& name : std::vector<std::string>{
           "", "Open_devtools", "ENCRYPT_SECRET", "decrypt_Secret", "encrypt_secre",
           "decrypt_secrets", "open_devtools ", std::string("open_devtools\0", 14), "plugin:x|y"}) {
    const auto outcome = invoke(dispatch_command_with, watched_, app_, name,
                                {{"plaintext", "pw"}, {"ciphertext", "QQ=="}});
    EXPECT_FALSE(outcome.handled) << name;
    EXPECT_EQ(outcome.answers, 0) << name;
  }
  // The totals cover both loops: one call per command from the exact names, and nothing added by
  // the near misses.
  EXPECT_EQ(watched_.protect_calls, 1);
  EXPECT_EQ(watched_.unprotect_calls, 1);
  EXPECT_EQ(app_.inspected().size(), 1u);
}

TEST_F(HostCommands, ThePageGetsTheFrameworksNotFoundForOtherNames) {
  EXPECT_EQ(call("Encrypt_secret", {{"plaintext", "pw"}}),
            rejection(framework::not_found_error_text("Encrypt_secret")));
  EXPECT_EQ(watched_.protect_calls, 0);
}

TEST_F(HostCommands, TheApplicationHandlerLeavesOtherNamesToTheFramework) {
  int answers = 0;
  framework::CommandInvocation invocation{"OPEN_DEVTOOLS", Json::object(),
                                          framework::Window("main", app_.handle()),
                                          framework::Responder([&](bool, Json) { ++answers; })};
  EXPECT_FALSE(dispatch_command(std::move(invocation), "com.example.test"));
  EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace kestrova
