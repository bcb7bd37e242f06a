// The host commands as the page reaches them, through the framework's router, with the system's
// Data Protection under them.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/base64.h"
#include "commands/dispatch_command.h"
#include "src/framework/testing.h"
#include "src/platform/secret_protection.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using framework::Json;

constexpr const char* IDENTIFIER = "com.example.windows-tests";

class HostCommands : public ::testing::Test {
 protected:
  static framework::FrameworkBuilder builder() {
    framework::FrameworkBuilder builder;
    builder.set_command_handler([](framework::CommandInvocation invocation) {
      return dispatch_command(std::move(invocation), IDENTIFIER);
    });
    return builder;
  }
  Json call(const std::string& command, Json arguments) {
    return app_.start_call(command, std::move(arguments)).wait(10s);
  }
  Json decrypt(const std::string& text) { return call("decrypt_secret", {{"ciphertext", text}}); }
  static Json answer(Json value) { return {{"ok", true}, {"value", std::move(value)}}; }
  static Json rejection(Json error) { return {{"ok", false}, {"error", std::move(error)}}; }

  framework::testing::TestApp app_{builder()};
};

TEST_F(HostCommands, SecretsRoundTripAsCanonicalBase64) {
  for (const char* secret : {"", "hunter2",
                             "Gr\xc3\xbc\xc3\x9f"
                             "e \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x94\x91"}) {
    const Json sealed = call("encrypt_secret", {{"plaintext", secret}});
    ASSERT_EQ(sealed["ok"], true) << sealed;
    const auto text = sealed["value"].get<std::string>();
    const auto bytes = base64_decode(text);
    ASSERT_TRUE(bytes.has_value()) << text;
    EXPECT_EQ(base64_encode(bytes.value()), text);
    EXPECT_EQ(decrypt(text), answer(secret));
  }
}

TEST_F(HostCommands, ErrorTexts) {
  const std::string sealed = call("encrypt_secret", {{"plaintext", "pw"}})["value"];
  auto damaged = base64_decode(sealed).value();
  damaged[damaged.size() - 8] ^= 0x01;
  const struct {
    std::string ciphertext;
    const char* error;
  } cases[] = {
      {"Heslo!2024", "Invalid symbol 33, offset 5."},
      {"QUJDR", "Invalid input length: 5"},
      {"QUI", "Invalid padding"},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"Heslo123", "DPAPI decrypt failed"},  // Base64, but no blob
      {"", "DPAPI decrypt failed"},
      {base64_encode(damaged), "DPAPI decrypt failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(decrypt(c.ciphertext), rejection(c.error)) << c.ciphertext;
  EXPECT_EQ(call("decrypt_secret", Json::object()),
            rejection("invalid argument `ciphertext` of command `decrypt_secret`: missing "
                      "required argument"));
  EXPECT_EQ(call("encrypt_secret", {{"plaintext", 7}}),
            rejection("invalid argument `plaintext` of command `encrypt_secret`: expected a "
                      "string"));
  EXPECT_EQ(call("Encrypt_secret", {{"plaintext", "pw"}}),
            rejection("command Encrypt_secret not found"));
}

TEST_F(HostCommands, OpenedBytesThatAreNotUtf8ReadWithReplacementCharacters) {
  const std::vector<std::uint8_t> not_utf8 = {'a', 0xff, 'b', 0xc3};
  const auto blob = platform::default_secret_protection(IDENTIFIER).protect(not_utf8);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(decrypt(base64_encode(*blob)), answer("a\xef\xbf\xbd"
                                                  "b\xef\xbf\xbd"));
}

}  // namespace
}  // namespace kestrova
