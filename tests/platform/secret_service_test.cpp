// The Secret Service backend, against a real keyring daemon in a private D-Bus session that
// tests/support/with-secret-service sets up for each test.
#include "src/platform/secret_protection_posix.h"
#include "tests/support/secret_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kestrova {
namespace {

using platform::make_secret_protection;
using platform::SecretProtection;
using test::TempDir;
using test::to_bytes;

namespace fs = std::filesystem;

class SecretServiceSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only ever a keyring made for the test: run outside the wrapper, the tests would reach the
    // keyring of whoever runs them.
    if (std::getenv("KESTROVA_PRIVATE_KEYRING") == nullptr)
      GTEST_SKIP() << "needs the private keyring of tests/support/with-secret-service";
  }

  std::unique_ptr<SecretProtection> service_store(const std::string& key_name) {
    return make_secret_protection({key_dir_.path(), true, key_name, test::IDENTIFIER});
  }

  bool key_file_made() const { return fs::exists(key_dir_.path() / "master.key"); }

  TempDir key_dir_;
  const std::string key_name_ = test::random_name("test-master-key-");
};

TEST_F(SecretServiceSecrets, KeepsTheKeyInTheServiceForLaterStarts) {
  auto first = service_store(key_name_);
  auto later = service_store(key_name_);
  for (const auto& text : test::sample_texts()) {
    auto blob = first->protect(to_bytes(text));
    ASSERT_TRUE(blob);
    auto plain = later->unprotect(*blob);
    ASSERT_TRUE(plain) << text.substr(0, 20);
    EXPECT_EQ(*plain, to_bytes(text));
  }
  EXPECT_FALSE(key_file_made()) << "the Secret Service did not keep the key";
}

TEST_F(SecretServiceSecrets, ABlobOfAnotherKeyNeverOpens) {
  auto blob = service_store(key_name_)->protect(to_bytes("their secret"));
  ASSERT_TRUE(blob);
  EXPECT_FALSE(service_store(key_name_ + "-other")->unprotect(*blob));
}

TEST_F(SecretServiceSecrets, BlobsNeverOpenUnderTheOtherBackend) {
  TempDir other_dir;
  auto service = service_store(key_name_);
  auto key_file = make_secret_protection({other_dir.path(), false, key_name_, test::IDENTIFIER});
  auto service_blob = service->protect(to_bytes("s"));
  auto file_blob = key_file->protect(to_bytes("s"));
  ASSERT_TRUE(service_blob && file_blob);
  EXPECT_FALSE(key_file->unprotect(*service_blob));
  EXPECT_FALSE(service->unprotect(*file_blob));
  // Not even with the first byte rewritten to the other backend's tag.
  auto retagged = *service_blob;
  retagged[0] = (*file_blob)[0];
  EXPECT_FALSE(service->unprotect(retagged));
  EXPECT_FALSE(key_file->unprotect(retagged));
}

TEST_F(SecretServiceSecrets, DamagedBlobsFail) {
  auto store = service_store(key_name_);
  const auto blob = *store->protect(to_bytes("secret"));
  auto flipped = blob;
  flipped[blob.size() / 2] ^= 0x10;
  EXPECT_FALSE(store->unprotect(flipped));
  EXPECT_FALSE(store->unprotect(std::span(blob).first(blob.size() - 1)));
  EXPECT_TRUE(store->unprotect(blob));
}

}  // namespace
}  // namespace kestrova
