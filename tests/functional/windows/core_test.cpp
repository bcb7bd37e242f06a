// The framework core's one piece of its own on Windows: the bridge key, from the system's
// random generator.
#include <gtest/gtest.h>

#include "src/framework/testing.h"

namespace framework {
namespace {

TEST(BridgeKey, FreshPerLaunchAndHex) {
  const testing::TestApp first, second;
  const std::string key = first.core().bridge_key();
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  EXPECT_NE(key, second.core().bridge_key());
}

}  // namespace
}  // namespace framework
