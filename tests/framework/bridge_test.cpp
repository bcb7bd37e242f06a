// The page bridge as the page sees it: one envelope per call, errors for broken messages,
// routing to the application's handler and the framework's plugins, and host events.
#include <gtest/gtest.h>

#include <thread>

#include "src/framework/plugins.h"
#include "src/framework/testing.h"

namespace framework {
namespace {

using testing::TestApp;

// The application these tests stand in for names its page origin and page globals itself.
AppContext named_context() {
  auto context = testing::minimal_context();
  context.config.page = {"kestrova", "kestrova", "__KESTROVA_BRIDGE__", "__KESTROVA_EMIT__"};
  return context;
}

FrameworkBuilder with_handler(CommandHandler handler) {
  FrameworkBuilder builder;
  builder.set_command_handler(std::move(handler));
  return builder;
}

bool echo_handler(CommandInvocation inv) {
  if (inv.command == "echo") {
    inv.responder.resolve(inv.arguments);
    return true;
  }
  if (inv.command == "need_text") {
    if (auto text = inv.string_argument("text")) inv.responder.resolve(*text);
    return true;
  }
  if (inv.command == "forgets_to_answer") return true;
  if (inv.command == "answers_from_a_worker") {
    inv.responder.answer_later();
    std::thread([responder = inv.responder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      responder.resolve("late");
    }).detach();
    return true;
  }
  if (inv.command == "answers_twice") {
    inv.responder.reject("first");
    inv.responder.resolve("second");
    return true;
  }
  return false;
}

TEST(Bridge, BrokenMessagesGetAnErrorAndNeverReachTheHandler) {
  int calls = 0;
  TestApp t(with_handler([&](CommandInvocation) { return ++calls, false; }), named_context());
  const std::string key = t.core().bridge_key();
  struct Case {
    std::string message;
    std::string url;
  };
  const Case cases[] = {
      {"not json", "kestrova://localhost/index.html"},
      {"[1,2]", "kestrova://localhost/index.html"},
      {R"({"cmd":"echo"})", "kestrova://localhost/index.html"},
      {R"({"key":"wrong","cmd":"echo"})", "kestrova://localhost/index.html"},
      {R"({"key":)" + Json(key).dump() + R"(,"cmd":5})", "kestrova://localhost/index.html"},
      {R"({"key":)" + Json(key).dump() + R"(,"cmd":"echo","args":[1]})",
       "kestrova://localhost/index.html"},
      // The right key, but the view shows another origin.
      {R"({"key":)" + Json(key).dump() + R"(,"cmd":"echo"})", "https://example.com/"},
      {R"({"key":)" + Json(key).dump() + R"(,"cmd":"echo"})", "kestrova://localhost:8080/"},
      {R"({"key":)" + Json(key).dump() + R"(,"cmd":"echo"})", "http://localhost/"},
      {R"({"key":)" + Json(key).dump() + R"(,"cmd":"echo"})", ""},
  };
  for (const auto& c : cases) {
    Json answer = t.raw_message(c.message, c.url);
    ASSERT_TRUE(answer.is_object()) << c.message;
    EXPECT_EQ(answer["ok"], false) << c.message << " from " << c.url;
    EXPECT_TRUE(answer["error"].is_string());
  }
  EXPECT_EQ(calls, 0);
}

TEST(Bridge, HostCommandsAnswerExactlyOnce) {
  TestApp t(with_handler(echo_handler));
  EXPECT_EQ(t.call("echo", {{"a", 1}}), (Json{{"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(t.call("echo"), (Json{{"ok", true}, {"value", Json::object()}}));

  EXPECT_EQ(t.call("nope"), (Json{{"ok", false}, {"error", "command nope not found"}}));
  EXPECT_EQ(t.call("Echo")["error"], "command Echo not found");

  auto missing = t.call("need_text");
  EXPECT_EQ(missing["ok"], false);
  EXPECT_NE(missing["error"].get<std::string>().find("`text`"), std::string::npos);
  EXPECT_NE(missing["error"].get<std::string>().find("`need_text`"), std::string::npos);
  EXPECT_EQ(t.call("need_text", {{"text", 3}})["ok"], false);
  EXPECT_EQ(t.call("need_text", {{"text", "hi"}, {"extra", 1}})["value"], "hi");

  EXPECT_EQ(t.call("forgets_to_answer")["ok"], false);
  EXPECT_EQ(t.call("answers_twice"), (Json{{"ok", false}, {"error", "first"}}));

  // A handler that promised a later answer keeps its call open until it comes.
  auto late = t.start_call("answers_from_a_worker");
  EXPECT_FALSE(late.answered());
  EXPECT_EQ(late.wait(std::chrono::seconds(5)), (Json{{"ok", true}, {"value", "late"}}));
}

TEST(Bridge, PluginCommandsPassTheGateFirst) {
  TestApp t;
  EXPECT_EQ(t.call("plugin:nothing|here")["error"],
            "Command plugin:nothing|here not allowed by ACL");
  EXPECT_EQ(t.call("plugin:event")["error"], "Command plugin:event not allowed by ACL");
  EXPECT_EQ(t.call("plugin:event|emit_everything")["ok"], false);
  // Allowed, but no plugin implements it.
  EXPECT_EQ(t.call("plugin:image|size")["error"], "command plugin:image|size not found");
  EXPECT_EQ(t.call("no handler installed")["error"], "command no handler installed not found");
}

TEST(Bridge, ShellPluginRefusesEveryProgram) {
  FrameworkBuilder builder;
  builder.add_plugin(std::make_unique<ProcessPlugin>());
  TestApp t(std::move(builder));
  for (const char* command : {"plugin:shell|execute", "plugin:shell|spawn"}) {
    auto answer = t.call(command, {{"program", "sh"}, {"args", {"-c", "true"}}});
    EXPECT_EQ(answer["ok"], false) << command;
  }
  EXPECT_EQ(t.call("plugin:shell|kill")["ok"], false);
}

TEST(Bridge, HostEventsReachEveryListenerUntilItUnlistens) {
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

TEST(Bridge, EventsFromWorkerThreadsAreDeliveredWithSafeText) {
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
