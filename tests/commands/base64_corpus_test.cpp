// Replays the fuzzer's seed corpus through the same properties, with the regular compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/commands/base64_check.h"

namespace kestrova {
namespace {

TEST(Base64Corpus, EverySeedKeepsTheProperties) {
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(BASE64_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(check_base64(data), std::nullopt) << entry.path();
    ++seeds;
  }
  EXPECT_GT(seeds, 0u);
}

}  // namespace
}  // namespace kestrova
