// Where a page call goes: the application's handler, which answers exactly once, or a
// framework plugin behind the permission gate.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/framework/plugins.h"
#include "src/framework/testing.h"

namespace framework {
namespace {

using testing::TestApp;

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

TEST(Routing, HostCommandsAnswerExactlyOnce) {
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

TEST(Routing, PluginCommandsPassTheGateFirst) {
  TestApp t;
  EXPECT_EQ(t.call("plugin:nothing|here")["error"],
            "Command plugin:nothing|here not allowed by ACL");
  EXPECT_EQ(t.call("plugin:event")["error"], "Command plugin:event not allowed by ACL");
  EXPECT_EQ(t.call("plugin:event|emit_everything")["ok"], false);
  // Allowed, but no plugin implements it.
  EXPECT_EQ(t.call("plugin:image|size")["error"], "command plugin:image|size not found");
  EXPECT_EQ(t.call("no handler installed")["error"], "command no handler installed not found");
}

TEST(Routing, ShellPluginRefusesEveryProgram) {
  FrameworkBuilder builder;
  builder.add_plugin(std::make_unique<ProcessPlugin>());
  TestApp t(std::move(builder));
  for (const char* command : {"plugin:shell|execute", "plugin:shell|spawn"}) {
    auto answer = t.call(command, {{"program", "sh"}, {"args", {"-c", "true"}}});
    EXPECT_EQ(answer["ok"], false) << command;
  }
  EXPECT_EQ(t.call("plugin:shell|kill")["ok"], false);
}

}  // namespace
}  // namespace framework
