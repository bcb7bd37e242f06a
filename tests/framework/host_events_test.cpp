// Host events, from any thread to every page listener until it unlistens.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "src/framework/testing.h"
#include "tests/framework/named_context.h"

namespace framework {
namespace {

using test_context::named_context;
using testing::TestApp;

TEST(HostEvents, HostEventsReachEveryListenerUntilItUnlistens) {
  TestApp t(FrameworkBuilder(), named_context());
  auto first = t.call("plugin:event|listen", {{"event", "sidecar-ready"}, {"handler", 7}});
  auto second = t.call("plugin:event|listen", {{"event", "sidecar-ready"}, {"handler", 8}});
  ASSERT_EQ(first["ok"], true);
  ASSERT_NE(first["value"], second["value"]);
  t.call("plugin:event|listen", {{"event", "other"}, {"handler", 9}});

  t.handle().send_host_event("sidecar-ready", nullptr);
  auto scripts = t.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].first, "main");
  EXPECT_NE(scripts[0].second.find("__KESTROVA_EMIT__(7,"), std::string::npos);
  EXPECT_NE(scripts[0].second.find(R"("payload":null)"), std::string::npos);
  EXPECT_NE(scripts[1].second.find("__KESTROVA_EMIT__(8,"), std::string::npos);

  EXPECT_EQ(t.call("plugin:event|unlisten",
                   {{"event", "sidecar-ready"}, {"eventId", first["value"]}})["ok"],
            true);
  // A second unlisten of the same id is harmless.
  EXPECT_EQ(t.call("plugin:event|unlisten",
                   {{"event", "sidecar-ready"}, {"eventId", first["value"]}})["ok"],
            true);
  t.handle().send_host_event("sidecar-ready", nullptr);
  scripts = t.scripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[2].second.find("__KESTROVA_EMIT__(8,"), std::string::npos);

  EXPECT_EQ(t.call("plugin:event|listen", {{"event", ""}, {"handler", 1}})["ok"], false);
  EXPECT_EQ(t.call("plugin:event|listen", {{"event", "x"}})["ok"], false);
}

TEST(HostEvents, EventsFromWorkerThreadsAreDeliveredWithSafeText) {
  TestApp t;
  t.call("plugin:event|listen", {{"event", "sidecar-log"}, {"handler", 1}});
  std::thread worker([h = t.handle()] {
    h.send_host_event("sidecar-log", "[OUT] </script>\u2028 \"quoted\"");
    h.send_host_event("sidecar-log", std::string("[OUT] bad \xff byte"));
  });
  worker.join();
  ASSERT_TRUE(t.wait_for_events(2, std::chrono::seconds(5)));
  auto scripts = t.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  // The payload travels as JSON: quotes are escaped, an invalid byte never breaks the script.
  EXPECT_NE(scripts[0].second.find(R"(\"quoted\")"), std::string::npos);
  EXPECT_NE(scripts[1].second.find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

}  // namespace
}  // namespace framework
