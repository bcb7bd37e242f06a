#include <gtest/gtest.h>

#include <string>

#include "commands/base64.h"
#include "src/platform/secret_protection.h"

namespace kestrova {
namespace {

using platform::default_secret_protection;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DataProtection, RoundTrips) {
  auto& protection = default_secret_protection("com.example.secrets");
  for (const char* secret : {"", "hunter2",
                             "Gr\xc3\xbc\xc3\x9f"
                             "e \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x94\x91"}) {
    const auto plain = bytes(secret);
    const auto blob = protection.protect(plain);
    ASSERT_TRUE(blob.has_value()) << secret;
    EXPECT_NE(*blob, plain);
    EXPECT_EQ(protection.unprotect(*blob), plain) << secret;
  }
}

TEST(DataProtection, RefusesWhatItDidNotSeal) {
  auto& protection = default_secret_protection("com.example.secrets");
  const auto blob = *protection.protect(bytes("correct horse battery staple"));
  auto damaged = blob;
  damaged[damaged.size() - 8] ^= 0x01;  // in the sealed data and its signature
  EXPECT_EQ(protection.unprotect(damaged), std::nullopt);
  const std::vector<std::uint8_t> cut(blob.begin(), blob.end() - 1);
  EXPECT_EQ(protection.unprotect(cut), std::nullopt);

  // A password saved before it was ever sealed can be valid Base64; what it decodes to is no
  // sealed blob.
  const auto decoded = base64_decode("Passw0rd");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(protection.unprotect(decoded.value()), std::nullopt);
  EXPECT_EQ(protection.unprotect({}), std::nullopt);
}

}  // namespace
}  // namespace kestrova
