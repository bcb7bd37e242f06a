// The application's state: one value per type, at a stable address.
#include "src/framework/state_store.h"

#include <gtest/gtest.h>

#include <string>

namespace framework {
namespace {

TEST(StateStore, OneValuePerTypeWithAStableAddress) {
  StateStore store;
  EXPECT_EQ(store.get_state<int>(), nullptr);
  EXPECT_TRUE(store.put_state(41));
  int* first = store.get_state<int>();
  EXPECT_FALSE(store.put_state(99));
  EXPECT_EQ(store.get_state<int>(), first);
  EXPECT_EQ(*first, 41);
  EXPECT_TRUE(store.put_state(std::string("x")));
  EXPECT_EQ(store.get_state<int>(), first);
}

}  // namespace
}  // namespace framework
