// The page bridge as the page sees it: a message that fails its checks gets an error envelope
// and never reaches the application.
#include <gtest/gtest.h>

#include <string>

#include "src/framework/testing.h"
#include "tests/framework/named_context.h"

namespace framework {
namespace {

using test_context::named_context;
using testing::TestApp;

FrameworkBuilder with_handler(CommandHandler handler) {
  FrameworkBuilder builder;
  builder.set_command_handler(std::move(handler));
  return builder;
}

TEST(Bridge, BrokenMessagesGetAnErrorAndNeverReachTheHandler) {
  int calls = 0;
  // The comma expression counts the call and then returns false, so any message that got through
  // would show in `calls`.
  TestApp t(with_handler([&](CommandInvocation) { return ++calls, false; }), named_context());
  // The cases need the app's real key; otherwise those for a bad "cmd", bad "args" or another
  // origin would fail on the key alone.
  const std::string key = t.core().bridge_key();
  struct Case {
    std::string message;
    std::string url;
  };
  // The last four messages are well-formed and differ only in where they come from: another host,
  // an added port, another scheme, and no address at all.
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

}  // namespace
}  // namespace framework
