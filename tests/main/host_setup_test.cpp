#include "src/main/host_setup.h"

#include <gtest/gtest.h>

#include "src/framework/testing.h"
#include "src/main/fatal.h"
#include "src/main/sidecar_exe_name.h"
#include "src/main/sidecar_state.h"

namespace kestrova {
namespace {

struct FatalCalled {
  std::string message;
};

// Must not return, as its callers count on the process being over; the exception unwinds out of
// setup_host_with into the catch in setup().
[[noreturn]] void throw_fatal(const std::string& message) { throw FatalCalled{message}; }

class HostSetup : public ::testing::Test {
 protected:
  // The replaced handler is kept for the destructor to put back, or later tests would meet the
  // throwing one.
  HostSetup() : previous_(replace_fatal_handler(&throw_fatal)) {}
  ~HostSetup() override { replace_fatal_handler(previous_); }

  // Runs setup_host_with and answers the fatal message, or "" when it returned.
  std::string setup(base::Result<std::string, std::error_code> exe,
                    std::error_code thread_error = {}) {
    HostServices services{[exe] { return exe; },
                          [this, thread_error](framework::FrameworkHandle, std::string path) {
                            state_present_at_thread_start =
                                test_app->app().state().get_state<SidecarState>() != nullptr;
                            supervisor_path = std::move(path);
                            return thread_error;
                          }};
    try {
      EXPECT_TRUE(setup_host_with(test_app->app(), services).has_value());
      return "";
    } catch (const FatalCalled& fatal) {
      return fatal.message;
    }
  }

  std::unique_ptr<framework::testing::TestApp> test_app =
      std::make_unique<framework::testing::TestApp>();
  std::optional<std::string> supervisor_path;
  bool state_present_at_thread_start = false;

 private:
  FatalHandler previous_;
};

TEST(SidecarPath, BesideTheHostExecutable) {
  const std::string name(SIDECAR_EXE_NAME);
  EXPECT_EQ(name, "rer2-evuder-x86_64-unknown-linux-gnu");
  EXPECT_EQ(sidecar_path_for("/opt/kestrova/kestrova"), "/opt/kestrova/" + name);
  EXPECT_EQ(sidecar_path_for("/opt/kestrova/renamed"), "/opt/kestrova/" + name);
  EXPECT_EQ(sidecar_path_for("/kestrova"), "/" + name);
  // A bare name has no folder to look in, unlike "/kestrova" above, whose folder is the root.
  EXPECT_EQ(sidecar_path_for("kestrova"), std::nullopt);
}

TEST_F(HostSetup, StateFirstThenTheSupervisor) {
  EXPECT_EQ(setup(std::string("/opt/kestrova/kestrova")), "");
  EXPECT_TRUE(state_present_at_thread_start);
  EXPECT_EQ(supervisor_path, "/opt/kestrova/" + std::string(SIDECAR_EXE_NAME));
  auto* state = test_app->app().state().get_state<SidecarState>();
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(state->process.lock().value().has_value());
}

TEST_F(HostSetup, FatalFailures) {
  struct Case {
    base::Result<std::string, std::error_code> exe;
    std::error_code thread_error;
    std::string message;
  } cases[] = {
      {base::fail(std::make_error_code(std::errc::no_such_file_or_directory)),
       {},
       "cannot resolve current exe: No such file or directory (os error 2)"},
      {std::string("kestrova"), {}, "exe has no parent dir"},
      {std::string("/opt/kestrova/kestrova"),
       std::make_error_code(std::errc::resource_unavailable_try_again),
       "failed to spawn thread: Resource temporarily unavailable (os error 11)"},
  };
  for (const auto& c : cases) {
    test_app = std::make_unique<framework::testing::TestApp>();
    EXPECT_EQ(setup(c.exe, c.thread_error), c.message);
    // By then the state is in place.
    EXPECT_NE(test_app->app().state().get_state<SidecarState>(), nullptr) << c.message;
  }
}

TEST(Fatal, EndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fatal("exe has no parent dir"), ::testing::ExitedWithCode(101),
              "^exe has no parent dir\n$");
}

}  // namespace
}  // namespace kestrova
