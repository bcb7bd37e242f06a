// Start-up: the application context, and every way start-up can fail, each ending the process
// with 101 and its message (memory exhaustion aborts instead).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "config/app_context.h"
#include "config/generated_assets.h"
#include "framework/testing.h"
#include "src/main/host_main.h"

namespace kestrova {
namespace {

// Only the asset set is passed in, so this pins the values build_app_context uses when nothing is
// overridden. Other tests here replace single fields, such as version, to make the same call fail.
TEST(AppContext, HoldsTheProgramsIdentityWindowAndPackaging) {
  auto context = build_app_context(generated::web_asset_set());
  const auto& config = context.config;
  EXPECT_EQ(config.identity.product_name, "Kestrova");
  EXPECT_EQ(config.identity.version, "9.4.0");
  EXPECT_EQ(config.identity.identifier, "com.dalvern.kestrova");
  EXPECT_EQ(context.package_info.name, "Kestrova");
  EXPECT_EQ(context.package_info.version, (webapp::SemanticVersion{9, 4, 0, "", ""}));
  EXPECT_EQ(context.package_info.build_name, "kestrova");
  EXPECT_TRUE(context.package_info.authors.empty());

  // Has to be an ASSERT: with an empty list the test must stop here, before windows[0] is read.
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Kestrova");
  EXPECT_EQ(main.width, 480);
  EXPECT_EQ(main.height, 680);
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.maximizable);
  EXPECT_TRUE(main.minimizable);
  EXPECT_TRUE(main.closable);
  EXPECT_FALSE(main.incognito);
  EXPECT_FALSE(main.skip_taskbar);

  // Compared in parsed form: the port is the number 1420, and the path is "/".
  EXPECT_EQ(config.packaging.dev_url, (webapp::ParsedUrl{"http", "localhost", 1420, "/"}));
  EXPECT_EQ(config.packaging.frontend_dist, "../dist");
  EXPECT_EQ(config.packaging.icons, std::vector<std::string>{"icons/icon.ico"});
  EXPECT_EQ(config.packaging.external_binaries, std::vector<std::string>{"binaries/rer2-evuder"});
  EXPECT_FALSE(config.security.content_security_policy);
  EXPECT_TRUE(config.plugins.plugins.empty());

  ASSERT_TRUE(context.assets);
  EXPECT_TRUE(context.assets->get_asset("/index.html"));
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.extra_page_scripts);
  // Stops the test on a missing icon, since the next lines dereference it. The expected 4096 bytes
  // are 32 x 32 pixels at 4 bytes each.
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);
  // Compares addresses, not contents: the icon must point at the generated array itself, so a copy
  // with equal pixels would fail.
  EXPECT_EQ(context.default_window_icon->rgba.data(), generated::WINDOW_ICON_RGBA);
}

TEST(AppContext, ABrokenConstantStopsTheBuild) {
  auto assets = generated::web_asset_set();
  EXPECT_THROW(build_app_context(assets, {.dev_url = "localhost:1420"}), ContextBuildPanic);
  try {
    // "9.4" has two of the three required numbers. FAIL is reached only if nothing was thrown, and
    // an exception of another type passes the catch and fails the test too.
    build_app_context(assets, {.version = "9.4"});
    FAIL() << "a bad version must stop the build";
  } catch (const ContextBuildPanic& e) {
    EXPECT_STREQ(e.what(),
                 "expected a successful result, got an error: SemverError(\"expected "
                 "MAJOR.MINOR.PATCH\")");
  }
}

// Starts from the default services and replaces only the two steps that would need a display.
// Thread creation and context building stay as they are by default, and each test then swaps the
// one step it wants to fail or observe.
StartupServices services() {
  auto s = default_startup_services();
  // No display in these tests: the application is built on the recording engine and its loop
  // returns at once.
  s.build_application = [](webapp::FrameworkBuilder builder, webapp::AppContext context)
      -> std::variant<webapp::FrameworkApp, webapp::FrameworkError> {
    webapp::testing::TestApp app(std::move(builder), std::move(context));
    return app.app();
  };
  s.run_event_loop = [](webapp::FrameworkApp, webapp::LoopEventHook) {};
  return s;
}

using StartupDeath = ::testing::Test;

// EXPECT_EXIT runs its statement in a child process, so host_main_with can end that process while
// the test goes on. The pattern is searched for in what the child wrote to stderr.
TEST(StartupDeath, EachFailureEndsWith101AndItsMessage) {
  auto no_thread = services();
  // The failure is the returned number itself, in the manner of pthread_create, not a value left
  // in errno. EAGAIN is 11 on Linux, hence "os error 11" in the message. The entry function is
  // never called here.
  no_thread.run_thread_and_join = [](void* (*)(void*), void*, std::size_t) { return EAGAIN; };
  EXPECT_EXIT(host_main_with(no_thread), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable "
              "\\(os error 11\\)");

  auto panics = services();
  // Breaks the version inside the ordinary builder, so a true ContextBuildPanic is raised on the
  // building thread. Two messages must follow in this order: the thread's panic, then the failure
  // of start-up as a whole.
  panics.build_context = [](webapp::WebAssetSet assets) {
    return build_app_context(assets, {.version = "nine"});
  };
  EXPECT_EXIT(host_main_with(panics), ::testing::ExitedWithCode(101),
              "thread 'build-context' panicked: expected a successful result.*\n"
              "the generated context failed during its creation");

  auto no_app = services();
  // This failure comes back as the error alternative of the variant, not as an exception, so it
  // takes a different path from the broken context above.
  no_app.build_application = [](webapp::FrameworkBuilder, webapp::AppContext)
      -> std::variant<webapp::FrameworkApp, webapp::FrameworkError> {
    return webapp::FrameworkError{"cannot open the display"};
  };
  EXPECT_EXIT(host_main_with(no_app), ::testing::ExitedWithCode(101),
              "error while running the application: .*cannot open the display");
}

// The checks run in the child process, where a failed expectation would not reach the parent test.
// Each therefore ends the child with a code of its own: 3 for a wrong stack size, 4 for a wrong
// thread or name.
TEST(StartupDeath, TheContextIsBuiltOnItsOwnNamedThreadWithAnEightMegabyteStack) {
  auto s = services();
  // The capture copies the current function before the member is overwritten, so the wrapper can
  // still call it.
  s.run_thread_and_join = [real = s.run_thread_and_join](void* (*entry)(void*), void* arg,
                                                         std::size_t stack) {
    if (stack != 8u * 1024 * 1024) std::_Exit(3);
    return real(entry, arg, stack);
  };
  // pthread_self() in the capture is evaluated here, on the calling thread; the one in the body
  // runs on the thread that builds the context. They must differ.
  s.build_context = [main = pthread_self()](webapp::WebAssetSet assets) {
    // Linux limits a thread name to 16 bytes with its terminator, so the 13 characters of
    // "build-context" fit uncut.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (pthread_equal(main, pthread_self()) || std::string(name) != "build-context")
      std::_Exit(4);
    return build_app_context(assets);
  };
  // The test loop returns at once, so a start-up that got this far ends with 0.
  EXPECT_EXIT(host_main_with(s), ::testing::ExitedWithCode(0), "");
}

TEST(StartupDeath, ExhaustedMemoryWritesOneLineAndAborts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator refuses the size before we see it";
#endif
  // The size is 2^62 = 4611686018427387904, the number in the message. It is below the largest
  // allowed array size, so the request reaches the allocator instead of being refused as a bad
  // length. The volatile size and the write to p[0] keep the compiler from dropping the
  // allocation.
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
