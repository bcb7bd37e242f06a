// Window main's command table at work in the gate: what the page may call, and that near
// misses of an allowed key are refused as written rather than normalised into it.
#include <gtest/gtest.h>

#include "config/allowed_commands.h"
#include "src/framework/permission_gate.h"
#include "src/framework/plugins.h"
#include "src/framework/testing.h"

namespace kestrova {
namespace {

using framework::CallSource;
using framework::Json;
using namespace std::string_literals;

TEST(CommandGate, MainWindowsTable) {
  const framework::PermissionGate gate(build_access_authority());
  const CallSource main_local{"main", "main", std::nullopt};
  struct Case {
    std::string command;
    CallSource source;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:event|listen", main_local, true},
      {"plugin:event|unlisten", main_local, true},
      {"plugin:image|new", main_local, true},
      {"plugin:window|set_overlay_icon", main_local, true},
      {"plugin:window|set_icon", main_local, true},
      {"plugin:window|title", main_local, true},
      {"plugin:shell|execute", main_local, true},
      {"plugin:shell|spawn", main_local, true},
      {"plugin:window|set_title", main_local, false},
      {"plugin:shell|open", main_local, false},
      {"plugin:shell|kill", main_local, false},
      {"plugin:shell|stdin_write", main_local, false},
      {"plugin:app|default_window_icon", main_local, false},
      {"plugin:Event|listen", main_local, false},
      {"plugin:event|Listen", main_local, false},
      {"plugin:event|listen ", main_local, false},
      {"plugin:event%7Clisten", main_local, false},
      {"plugin:event|listen\0"s, main_local, false},
      {"plugin:event\0|listen"s, main_local, false},
      {"plugin:core:event|listen", main_local, false},
      {"plugin:nothing|listen", main_local, false},
      {"plugin:event|listen", {"settings", "settings", std::nullopt}, false},
      {"plugin:event|listen", {"Main", "main", std::nullopt}, false},
      {"plugin:event|listen", {"main", "main", "https://example.com/"}, false},
      {"plugin:event|listen", {"main", "main", "kestrova://localhost/index.html"}, false},
      {"open_devtools", main_local, true},
      {"encrypt_secret", {"settings", "x", std::nullopt}, true},
      {"decrypt_secret", {"other", "other", "https://example.com/"}, true},
  };
  for (const auto& c : cases) {
    auto refusal = gate.check(c.command, c.source);
    EXPECT_EQ(!refusal, c.allowed) << Json(c.command).dump() << " from " << c.source.window_label;
    if (refusal) {
      EXPECT_EQ(*refusal, "Command " + c.command + " not allowed by ACL");
    }
  }
}

// Through the bridge, as the page calls: a refused call never reaches its plugin or handler, and
// the two process commands that pass the gate are refused by the plugin itself.
TEST(CommandGate, PageCallsThroughTheBridge) {
  std::vector<std::string> handled;
  framework::FrameworkBuilder builder;
  builder.add_plugin(std::make_unique<framework::ProcessPlugin>());
  builder.set_command_handler([&](framework::CommandInvocation inv) {
    handled.push_back(inv.command);
    if (!inv.command.ends_with("_secret") && inv.command != "open_devtools") return false;
    inv.responder.resolve("host");
    return true;
  });
  auto context = framework::testing::minimal_context();
  context.authority = build_access_authority();
  framework::testing::TestApp t(std::move(builder), std::move(context));

  EXPECT_EQ(t.call("plugin:event|listen", {{"event", "x"}, {"handler", 1}})["ok"], true);
  EXPECT_EQ(t.call("plugin:window|set_title", {{"label", "main"}, {"value", "x"}}),
            (Json{{"ok", false}, {"error", "Command plugin:window|set_title not allowed by ACL"}}));
  for (const char* command : {"plugin:shell|open", "plugin:shell|kill", "plugin:shell|stdin_write"})
    EXPECT_EQ(t.call(command, {{"path", "https://example.com"}, {"pid", 1}})["error"],
              "Command "s + command + " not allowed by ACL");
  for (const char* command : {"plugin:shell|execute", "plugin:shell|spawn"}) {
    auto answer = t.call(command, {{"program", "sh"}, {"args", {"-c", "true"}}});
    EXPECT_EQ(answer["ok"], false) << command;
    EXPECT_EQ(answer["error"], "program not allowed on the configured shell scope: sh");
  }
  // Allowed, but nothing implements it: the framework's not-found answer.
  EXPECT_EQ(t.call("plugin:path|join")["error"], "command plugin:path|join not found");

  for (const char* command : {"open_devtools", "encrypt_secret", "decrypt_secret"})
    EXPECT_EQ(t.call(command)["value"], "host") << command;
  EXPECT_EQ(handled,
            (std::vector<std::string>{"open_devtools", "encrypt_secret", "decrypt_secret"}));
}

}  // namespace
}  // namespace kestrova
