// The event loop's ends: it returns once the loop is over, and its fatal failures go to the
// application's fatal hook, the process aborting when there is none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/framework/testing.h"

namespace framework {
namespace {

using testing::TestApp;

struct FatalCalled {
  std::string message;
};

FrameworkBuilder failing_start(bool with_hook) {
  FrameworkBuilder builder;
  builder.set_startup_hook([](FrameworkApp&) -> Status { return fail(Error{"the hook failed"}); });
  if (with_hook)
    builder.set_fatal_hook([](const std::string& message) { throw FatalCalled{message}; });
  return builder;
}

TEST(EventLoop, ReturnsToTheCallerOnceTheLoopIsOver) {
  TestApp t;
  std::vector<LoopEvent> seen;
  run_event_loop(t.app(), [&](FrameworkApp&, LoopEvent event) { seen.push_back(event); });
  EXPECT_EQ(seen, (std::vector<LoopEvent>{LoopEvent::Ready, LoopEvent::Exit}));
}

TEST(EventLoop, AFailedStartGoesToTheFatalHook) {
  TestApp t(failing_start(true));
  try {
    run_event_loop(t.app(), nullptr);
    FAIL() << "a failed start-up hook must not return";
  } catch (const FatalCalled& fatal) {
    EXPECT_EQ(fatal.message, "the hook failed");
  }
}

TEST(EventLoop, AFailedStartWithoutAFatalHookAborts) {
  TestApp t(failing_start(false));
  EXPECT_DEATH(run_event_loop(t.app(), nullptr), "");
}

}  // namespace
}  // namespace framework
