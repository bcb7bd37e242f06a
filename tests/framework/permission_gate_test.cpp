// The gate's resolution on small tables of its own: label patterns, the denied table first,
// local against remote content, web-view labels, and host commands.
#include "src/framework/permission_gate.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(GlobPattern, MatchesLiterallyExceptForStars) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  // A star may stand for no characters, as in "main-*" with "main-", but literal parts may not
  // share any: "ab*ba" needs at least four characters, so "aba" fails, and "a*a*a" needs three.
  // Case and trailing spaces count, since the whole label must match.
  const Case cases[] = {
      {"main", "main", true},    {"main", "Main", false},    {"main", "main ", false},
      {"main", "mai", false},    {"main", "", false},        {"*", "", true},
      {"*", "anything", true},   {"main-*", "main-2", true}, {"main-*", "main-", true},
      {"main-*", "main", false}, {"*-main", "x-main", true}, {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},  {"a*b*c", "acb", false},    {"ab*ba", "aba", false},
      {"a**b", "ab", true},      {"*.*", "a.b", true},       {"*.*", "ab", false},
      {"a*a*a", "aaa", true},    {"a*a*a", "aa", false},
  };
  for (const auto& c : cases) {
    auto parsed = GlobPattern::parse(c.pattern);
    ASSERT_TRUE(parsed.pattern) << c.pattern;
    EXPECT_EQ(parsed.pattern->matches(c.label), c.match) << c.pattern << " vs '" << c.label << "'";
  }
}

TEST(GlobPattern, RefusesWhatOtherDialectsWouldReadAsSyntax) {
  using namespace std::string_view_literals;
  // The sv literals carry their length, so the last text reaches the parser as five characters
  // with a NUL inside. As a plain C string it would end after "ma" and be accepted.
  for (auto text : {""sv, "ma?n"sv, "[main]"sv, "{a,b}"sv, "a\\*"sv, "ma\0in"sv}) {
    auto parsed = GlobPattern::parse(text);
    EXPECT_FALSE(parsed.pattern) << text;
    EXPECT_FALSE(parsed.error.empty());
  }
}

constexpr GlobPattern MAIN[] = {glob("main")};
constexpr GlobPattern TOOLS[] = {glob("tools-*")};
constexpr GlobPattern PANEL[] = {glob("panel")};

// The first member of a rule is an optional pattern for the remote address, followed by the window
// labels and the web-view labels. With no address pattern the rule holds for local content only;
// with one, as in REMOTE_DOCS, local content does not match.
const CommandRule LOCAL_MAIN[] = {{{}, MAIN, {}, std::nullopt}};
const CommandRule LOCAL_TOOLS[] = {{{}, TOOLS, {}, std::nullopt}};
// With no window labels the web-view label alone decides: web view "panel" passes in any window,
// while a window named "panel" does not help another web view.
const CommandRule PANEL_VIEW[] = {{{}, {}, PANEL, std::nullopt}};
const CommandRule REMOTE_DOCS[] = {
    {{GlobPattern::parse("https://docs.example.com/*").pattern}, MAIN, {}, std::nullopt}};

// The keys stand in ascending order, as CommandTable demands in the last test, so a new entry
// belongs at its sorted place and not at the end.
const CommandEntry ALLOWED[] = {
    {"plugin:a|both", LOCAL_MAIN}, {"plugin:a|docs", REMOTE_DOCS},  {"plugin:a|panel", PANEL_VIEW},
    {"plugin:a|run", LOCAL_MAIN},  {"plugin:a|tools", LOCAL_TOOLS},
};
// The same key and rule also stand in the allowed table, so a refusal of this command can only
// come from the denied table being decisive.
const CommandEntry DENIED[] = {{"plugin:a|both", LOCAL_MAIN}};

// The tables are the same for every gate made here; only the manifest flag differs between tests.
PermissionGate make_gate(bool has_app_manifest = false) {
  AccessAuthority authority;
  authority.allowed = AllowedCommandTable(ALLOWED);
  authority.denied = DeniedCommandTable(DENIED);
  authority.has_app_manifest = has_app_manifest;
  return PermissionGate(std::move(authority));
}

TEST(PermissionGate, ResolvesByKeyLabelAndOrigin) {
  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    std::optional<std::string_view> remote;
    bool allowed;
  };
  // Keys are compared exactly, so "plugin:a|run " with its trailing space is unknown. "tools-*"
  // takes "tools-1" but not "tools", which lacks the hyphen. host_command is in no table and comes
  // from a remote page, yet it passes because this gate has no app manifest.
  const Case cases[] = {
      {"plugin:a|run", "main", "main", std::nullopt, true},
      {"plugin:a|run", "other", "main", std::nullopt, false},
      {"plugin:a|run", "main", "main", "https://example.com/", false},
      {"plugin:a|run ", "main", "main", std::nullopt, false},
      {"plugin:a|missing", "main", "main", std::nullopt, false},
      {"plugin:a|both", "main", "main", std::nullopt, false},  // the denied table wins
      {"plugin:a|tools", "tools-1", "x", std::nullopt, true},
      {"plugin:a|tools", "tools", "x", std::nullopt, false},
      {"plugin:a|panel", "anything", "panel", std::nullopt, true},
      {"plugin:a|panel", "panel", "other", std::nullopt, false},
      {"plugin:a|docs", "main", "main", "https://docs.example.com/guide", true},
      {"plugin:a|docs", "main", "main", "https://evil.example.com/", false},
      {"plugin:a|docs", "main", "main", std::nullopt, false},
      {"host_command", "other", "other", "https://example.com/", true},
  };
  const auto gate = make_gate();
  for (const auto& c : cases) {
    auto refusal = gate.check(c.command, {c.window, c.webview, c.remote});
    // check returns the refusal text, or nothing when the command may run, so an empty result
    // means allowed.
    EXPECT_EQ(!refusal, c.allowed) << c.command << " from " << c.window;
    if (refusal) {
      // The message repeats the command as it was given, trailing space included.
      EXPECT_EQ(*refusal, std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(PermissionGate, HostCommandsAreResolvedOnlyWhenTheAppDeclaresThem) {
  // Command and caller are the same in both checks. Without a manifest the command passes without
  // a lookup; with one it is looked up, found in no table and refused.
  EXPECT_FALSE(make_gate(false).check("open_devtools", {"main", "main", std::nullopt}));
  EXPECT_EQ(make_gate(true).check("open_devtools", {"main", "main", std::nullopt}),
            "Command open_devtools not allowed by ACL");
}

// Each array breaks one rule: keys that descend, a key that equals its neighbour, and a key with
// no rules. All three are refused when the table is built, before any command is looked up.
TEST(CommandTable, RefusesUnorderedDuplicateOrRulelessKeys) {
  const CommandEntry unordered[] = {{"plugin:b|x", LOCAL_MAIN}, {"plugin:a|x", LOCAL_MAIN}};
  const CommandEntry twice[] = {{"plugin:a|x", LOCAL_MAIN}, {"plugin:a|x", LOCAL_MAIN}};
  const CommandEntry ruleless[] = {{"plugin:a|x", {}}};
  EXPECT_THROW(CommandTable{unordered}, std::invalid_argument);
  EXPECT_THROW(CommandTable{twice}, std::invalid_argument);
  EXPECT_THROW(CommandTable{ruleless}, std::invalid_argument);
}

}  // namespace
}  // namespace framework
