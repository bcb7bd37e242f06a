// The loopback connection to the sidecar's address.
#include "src/platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "tests/support/sidecar_fixtures.h"

namespace kestrova::platform {
namespace {

using namespace std::chrono_literals;

TEST(Loopback, ConnectAndSend) {
  EXPECT_FALSE(LoopbackConnection::connect("127.0.0.1:47821", 500ms));  // nothing listens
  EXPECT_FALSE(LoopbackConnection::connect("localhost:47821", 500ms));  // no name look-up
  EXPECT_FALSE(LoopbackConnection::connect("127.0.0.1", 500ms));
  {
    test::RecordingListener listener;
    {
      auto connection = LoopbackConnection::connect("127.0.0.1:47821", 500ms);
      ASSERT_TRUE(connection.has_value());
      EXPECT_TRUE(connection->set_send_timeout(500ms));
      EXPECT_TRUE(connection->send_all(std::string_view("hello")));
    }  // closed here
    ASSERT_TRUE(test::eventually([&] { return listener.connection_count() == 1; }));
    EXPECT_EQ(listener.connections()[0].bytes, "hello");
  }
}

// On loopback the handshake with a listener is over before the connect call returns, so a
// connect with no time at all is found connected by the last look it takes once its time is up.
TEST(Loopback, ConnectLooksOnceMoreWhenItsTimeIsUp) {
  test::RecordingListener listener;
  EXPECT_TRUE(LoopbackConnection::connect("127.0.0.1:47821", 0ms).has_value());
}

// A listener that never takes the connection: the connect gives up at its limit.
TEST(Loopback, ConnectNeverTakenTimesOut) {
  test::FullBacklogListener listener;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(LoopbackConnection::connect("127.0.0.1:47821", 150ms));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 1s);
}

}  // namespace
}  // namespace kestrova::platform
