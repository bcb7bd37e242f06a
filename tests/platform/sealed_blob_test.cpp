// The sealed blob's format and the key file's reading, each on its own.
#include "src/platform/sealed_blob.h"

#include "src/platform/key_file.h"
#include "tests/support/secret_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kestrova {
namespace {

using namespace platform;
using test::to_bytes;

SecureBuffer random_key() {
  SecureBuffer key = new_master_key_buffer();
  make_random_master_key(key);
  return key;
}

TEST(SealedBlob, NamesItsKindAndOpensOnlyWithItsKeyForItsApplication) {
  const SecureBuffer key = random_key();
  for (KeyKind kind : {KeyKind::SecretService, KeyKind::KeyFile}) {
    const auto blob = seal_blob(kind, key, test::IDENTIFIER, to_bytes("pw"));
    ASSERT_TRUE(blob);
    EXPECT_EQ((*blob)[0], static_cast<std::uint8_t>(kind));
    EXPECT_EQ(blob_key_kind(*blob), kind);
    EXPECT_EQ(open_blob(key, test::IDENTIFIER, *blob), to_bytes("pw"));
    EXPECT_FALSE(open_blob(random_key(), test::IDENTIFIER, *blob));
    EXPECT_FALSE(open_blob(key, test::IDENTIFIER + ".other", *blob));
    auto retagged = *blob;
    retagged[0] = kind == KeyKind::KeyFile ? 0x01 : 0x02;
    EXPECT_FALSE(open_blob(key, test::IDENTIFIER, retagged));
  }
  // Too short to hold a nonce and a tag, or with a tag of no kind: no blob of ours.
  EXPECT_FALSE(blob_key_kind(std::vector<std::uint8_t>(40, 0x01)));
  EXPECT_FALSE(blob_key_kind(std::vector<std::uint8_t>(64, 0x03)));
}

TEST(KeyFile, ReadingNeverMakesAKeyAndMakingNeverReplacesOne) {
  test::TempDir tmp;
  const auto dir = tmp.path() / "data" / "app";
  SecureBuffer key = new_master_key_buffer();
  EXPECT_EQ(read_key_file(dir, key), KeyRead::Absent);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "data")) << "reading made a folder";

  ASSERT_TRUE(read_or_create_key_file(dir, key));
  SecureBuffer again = new_master_key_buffer();
  ASSERT_TRUE(read_or_create_key_file(dir, again));
  EXPECT_EQ(std::vector(key.data(), key.data() + key.size()),
            std::vector(again.data(), again.data() + again.size()));
  ASSERT_EQ(read_key_file(dir, again), KeyRead::Found);
  EXPECT_EQ(std::vector(key.data(), key.data() + key.size()),
            std::vector(again.data(), again.data() + again.size()));
}

}  // namespace
}  // namespace kestrova
