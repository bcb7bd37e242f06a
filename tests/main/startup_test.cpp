// Start-up: every way it can fail, each ending the process with 101 and its message (memory
// exhaustion aborts instead).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "config/app_context.h"
#include "src/framework/testing.h"
#include "src/main/host_main.h"

namespace kestrova {
namespace {

StartupServices services() {
  auto s = default_startup_services();
  // No display in these tests: the application is built on the recording engine and its loop
  // returns at once.
  s.build_application =
      [](framework::FrameworkBuilder builder,
         framework::AppContext context) -> framework::Result<framework::FrameworkApp> {
    framework::testing::TestApp app(std::move(builder), std::move(context));
    return app.app();
  };
  s.run_event_loop = [](framework::FrameworkApp, framework::LoopEventHook) {};
  return s;
}

using StartupDeath = ::testing::Test;

TEST(StartupDeath, EachFailureEndsWith101AndItsMessage) {
  auto no_thread = services();
  no_thread.run_thread_and_join = [](void* (*)(void*), void*,
                                     std::size_t) -> base::Result<void, std::error_code> {
    return base::fail(std::error_code(EAGAIN, std::system_category()));
  };
  EXPECT_EXIT(host_main_with(no_thread), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable "
              "\\(os error 11\\)");

  auto panics = services();
  panics.build_context = [](framework::WebAssetSet assets) {
    return build_app_context(assets, {.version = "nine"});
  };
  EXPECT_EXIT(host_main_with(panics), ::testing::ExitedWithCode(101),
              "thread 'build-context' panicked: expected a successful result.*\n"
              "the generated context failed during its creation");

  auto no_app = services();
  no_app.build_application =
      [](framework::FrameworkBuilder,
         framework::AppContext) -> framework::Result<framework::FrameworkApp> {
    return framework::fail(framework::Error{"cannot open the display"});
  };
  EXPECT_EXIT(host_main_with(no_app), ::testing::ExitedWithCode(101),
              "error while running the application: .*cannot open the display");
}

TEST(StartupDeath, TheContextIsBuiltOnItsOwnNamedThreadWithAnEightMegabyteStack) {
  auto s = services();
  s.run_thread_and_join = [real = s.run_thread_and_join](void* (*entry)(void*), void* arg,
                                                         std::size_t stack) {
    if (stack != 8u * 1024 * 1024) std::_Exit(3);
    return real(entry, arg, stack);
  };
  s.build_context = [main = pthread_self()](framework::WebAssetSet assets) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (pthread_equal(main, pthread_self()) || std::string(name) != "build-context") std::_Exit(4);
    return build_app_context(assets);
  };
  // The test loop returns at once, so a start-up that got this far ends with 0.
  EXPECT_EXIT(host_main_with(s), ::testing::ExitedWithCode(0), "");
}

// Ends the process with 6 when it is torn down, as the application's state is when the last
// reference to the application goes.
struct ExitsWhenTornDown {
  ExitsWhenTornDown() = default;
  ExitsWhenTornDown(ExitsWhenTornDown&& other) noexcept { other.armed = false; }
  ~ExitsWhenTornDown() {
    if (armed) std::_Exit(6);
  }
  bool armed = true;
};

TEST(StartupDeath, TheProcessEndsWithTheApplicationAsItIs) {
  auto s = services();
  s.run_event_loop = [](framework::FrameworkApp app, framework::LoopEventHook) {
    app.state().put_state(ExitsWhenTornDown{});
  };
  EXPECT_EXIT(host_main_with(s), ::testing::ExitedWithCode(0), "");
}

TEST(StartupDeath, ExhaustedMemoryWritesOneLineAndAborts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator refuses the size before we see it";
#endif
  EXPECT_DEATH(
      {
        volatile std::size_t huge = std::size_t(1) << 62;
        char* p = new char[huge];
        p[0] = 1;
      },
      "memory allocation of 4611686018427387904 bytes failed");
}

}  // namespace
}  // namespace kestrova
