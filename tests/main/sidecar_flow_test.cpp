// The supervisor and the shutdown handler against real processes, real sockets and the
// framework's recording test application.
#include <gtest/gtest.h>

#include "src/framework/testing.h"
#include "src/main/host_setup.h"
#include "src/main/shutdown.h"
#include "src/main/sidecar_api.h"
#include "src/main/sidecar_exe_name.h"
#include "src/main/supervisor.h"
#include "src/platform/task_tool.h"
#include "tests/support/sidecar_fixtures.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A host folder with its sidecar executable (when a test writes one) and an application whose
// SidecarState was put there by setup_host; the supervisor runs on the test's thread.
class SidecarFlow : public ::testing::Test {
 protected:
  SidecarFlow() {
    HostServices services{
        [this]() -> base::Result<std::string, std::error_code> { return dir.file("kestrova"); },
        [this](framework::FrameworkHandle, std::string path) {
          sidecar_path = std::move(path);
          return std::error_code();
        }};
    setup_host_with(test_app.app(), services);
  }

  void write_sidecar(const std::string& script) { test::write_file(sidecar_path, script, 0755); }
  void write_task_tool(const std::string& script) {
    test::write_file(dir.file("systemctl"), script, 0755);
  }

  // The host's services, except that the task tool is looked for in the host folder only (never
  // on the machine's PATH), and optionally a clock that moves only by the supervisor's pauses.
  SupervisorServices services(bool fake_clock) {
    auto s = host_supervisor_services(test_app.handle(), sidecar_path);
    s.start_task = [dir = dir.str()] { platform::start_task(SIDECAR_TASK_NAME, dir, ""); };
    if (fake_clock) {
      s.now = [this] { return Clock::time_point(fake_now.load()); };
      s.sleep = [this](std::chrono::milliseconds pause) {
        fake_now = fake_now.load() + pause;
        std::this_thread::sleep_for(2ms);  // real processes still get time to act
      };
    }
    return s;
  }

  void destroy_window() {
    shutdown_sidecar(framework::Window("main", test_app.handle()),
                     framework::WindowEvent{framework::WindowEventKind::Destroyed});
  }

  SidecarState& state() { return *test_app.app().state().get_state<SidecarState>(); }
  bool stored() { return state().process.lock().value().has_value(); }
  std::optional<platform::ExitState> stored_exit_state() {
    auto guard = state().process.lock();
    if (!guard.value()) return std::nullopt;
    return guard.value()->exit_state();
  }

  std::vector<framework::Json> events_named(const std::string& name) {
    std::vector<framework::Json> payloads;
    for (auto& [event, payload] : test_app.host_events()) {
      if (event == name) payloads.push_back(payload);
    }
    return payloads;
  }

  framework::testing::TestApp test_app;
  test::TempDir dir;
  std::string sidecar_path;
  std::atomic<std::chrono::milliseconds> fake_now{0ms};
};

const std::string MARK_STARTED = "#!/bin/sh\ntouch \"$(dirname \"$0\")/direct-start\"\n";

TEST_F(SidecarFlow, SidecarPathIsBesideTheHost) {
  EXPECT_EQ(sidecar_path, dir.str() + "/" + std::string(SIDECAR_EXE_NAME));
}

TEST_F(SidecarFlow, SidecarAlreadyListening) {
  test::RecordingListener listener;
  write_sidecar(MARK_STARTED);
  write_task_tool("#!/bin/sh\ntouch '" + dir.file("task-ran") + "'\n");
  run_supervisor(services(false));

  EXPECT_EQ(test_app.host_events(),
            (std::vector<std::pair<std::string, framework::Json>>{{"sidecar-ready", nullptr}}));
  ASSERT_TRUE(test::eventually([&] { return listener.connection_count() == 1; }));
  EXPECT_EQ(listener.connections()[0].bytes, "");  // the probe sends nothing
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(dir.file("task-ran")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("direct-start")));
  EXPECT_FALSE(stored());

  // Only the destruction acts.
  for (auto kind : {framework::WindowEventKind::Focused, framework::WindowEventKind::Unfocused,
                    framework::WindowEventKind::Resized, framework::WindowEventKind::Moved,
                    framework::WindowEventKind::CloseRequested}) {
    shutdown_sidecar(framework::Window("main", test_app.handle()), framework::WindowEvent{kind});
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(listener.connection_count(), 1u);

  destroy_window();
  ASSERT_TRUE(test::eventually([&] { return listener.connection_count() == 2; }));
  const auto request = listener.connections()[1];
  EXPECT_EQ(request.bytes, SHUTDOWN_REQUEST);
  EXPECT_GE(request.open_for, 500ms);  // closed only after the grace pause
}

TEST_F(SidecarFlow, TaskBringsItUp) {
  write_sidecar(MARK_STARTED);
  write_task_tool("#!/bin/sh\nprintf '%s|' \"$@\" > '" + dir.file("task-args") + "'\n'" +
                  SIDECAR_DOUBLE + "' listen '" + dir.str() + "' &\n");
  run_supervisor(services(false));
  test::WatchedProcess from_task(dir.file("pid"));

  EXPECT_EQ(events_named("sidecar-ready"), std::vector<framework::Json>{nullptr});
  EXPECT_EQ(test::read_file(dir.file("task-args")), "start|--no-block|KestrovaVPN.service|");
  EXPECT_FALSE(std::filesystem::exists(dir.file("direct-start")));
  EXPECT_FALSE(stored());

  destroy_window();
  EXPECT_TRUE(test::eventually(
      [&] { return test::read_file(dir.file("received")) == std::string(SHUTDOWN_REQUEST); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(from_task.ended());  // the host never ends a sidecar it did not start
}

// A sidecar that listens but is busy when the supervisor starts: its queue is full, and the
// kernel drops the probe's SYN. Free again before the kernel sends the SYN once more, it is found
// by that first probe, as any sidecar already listening: no task, nothing started.
TEST_F(SidecarFlow, SidecarBusyForAMomentIsAlreadyListening) {
  test::FullBacklogListener busy;
  busy.accept_after(500ms);
  write_sidecar(MARK_STARTED);
  write_task_tool("#!/bin/sh\ntouch '" + dir.file("task-ran") + "'\n");
  run_supervisor(services(false));

  EXPECT_EQ(events_named("sidecar-ready"), std::vector<framework::Json>{nullptr});
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(dir.file("task-ran")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("direct-start")));
  EXPECT_FALSE(stored());
}

// Real time throughout: the task wait runs its full 4 s before the direct start.
TEST_F(SidecarFlow, DirectStartAfterTheTaskWait) {
  write_sidecar(test::double_script("listen", dir.str()));
  const auto began = Clock::now();
  run_supervisor(services(false));
  EXPECT_GE(Clock::now() - began, TASK_READY_WAIT);
  test::WatchedProcess sidecar(dir.file("pid"));

  EXPECT_EQ(events_named("sidecar-ready"), std::vector<framework::Json>{nullptr});
  EXPECT_TRUE(test::eventually([&] { return events_named("sidecar-log").size() == 2; }));
  auto logs = events_named("sidecar-log");
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs, (std::vector<framework::Json>{"[ERR] no key file yet", "[OUT] listening"}));
  EXPECT_EQ(stored_exit_state(), platform::ExitState::Running);

  const auto destroyed = Clock::now();
  destroy_window();
  EXPECT_GE(Clock::now() - destroyed, 550ms);
  EXPECT_EQ(test::read_file(dir.file("received")), std::string(SHUTDOWN_REQUEST));
  EXPECT_FALSE(stored());
  EXPECT_TRUE(test::eventually([&] { return sidecar.ended(); }));
}

TEST_F(SidecarFlow, StartedSidecarNeverListens) {
  write_sidecar(test::double_script("silent", dir.str()));
  run_supervisor(services(true));
  test::WatchedProcess sidecar(dir.file("pid"));

  EXPECT_GE(fake_now.load(), TASK_READY_WAIT + SPAWN_READY_WAIT);
  EXPECT_TRUE(events_named("sidecar-ready").empty());
  EXPECT_EQ(stored_exit_state(), platform::ExitState::Running);

  // Nothing listens, so no pause: the end follows at once.
  const auto destroyed = Clock::now();
  destroy_window();
  EXPECT_LT(Clock::now() - destroyed, 400ms);
  EXPECT_FALSE(stored());
  EXPECT_TRUE(test::eventually([&] { return sidecar.ended(); }));
}

TEST_F(SidecarFlow, StartedSidecarExitsEarly) {
  write_sidecar(test::double_script("exit", dir.str()));
  run_supervisor(services(true));

  EXPECT_LT(fake_now.load(), TASK_READY_WAIT + SPAWN_READY_WAIT);
  EXPECT_TRUE(events_named("sidecar-ready").empty());
  EXPECT_EQ(stored_exit_state(), platform::ExitState::Exited);
  destroy_window();
  EXPECT_FALSE(stored());
}

TEST_F(SidecarFlow, MissingSidecarEndsOnlyTheSupervisor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        run_supervisor_thread(services(true));
        std::_Exit(stored() || !test_app.host_events().empty() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "failed to spawn sidecar: No such file or directory \\(os error 2\\)");
}

TEST(Shutdown, NothingListeningNoPause) {
  const auto began = Clock::now();
  send_shutdown_request();
  EXPECT_LT(Clock::now() - began, 400ms);
}

// A stranger holding the port without accepting holds the main thread no longer than the
// connect's limit, and the probe answers within its own.
TEST(Shutdown, ListenerThatNeverAcceptsCountsAsNothingListening) {
  test::FullBacklogListener listener;
  auto began = Clock::now();
  send_shutdown_request();
  EXPECT_LT(Clock::now() - began, SHUTDOWN_CONNECT_TIMEOUT + 300ms);
  began = Clock::now();
  EXPECT_FALSE(sidecar_alive());
  EXPECT_LT(Clock::now() - began, PROBE_CONNECT_TIMEOUT + 300ms);
}

// The window goes before setup_host ran: there is no state, and nothing fails.
TEST(Shutdown, WithoutState) {
  framework::testing::TestApp test_app;
  shutdown_sidecar(framework::Window("main", test_app.handle()),
                   framework::WindowEvent{framework::WindowEventKind::Destroyed});
  EXPECT_EQ(test_app.app().state().get_state<SidecarState>(), nullptr);
}

TEST(Shutdown, EndsOnlyWhatIsRecorded) {
  end_recorded_sidecar(nullptr);

  SidecarState state;
  end_recorded_sidecar(&state);  // empty

  auto log = std::make_shared<test::FakeProcessLog>();
  state.process.lock().value().emplace(std::make_unique<test::FakeProcess>(log));
  end_recorded_sidecar(&state);
  EXPECT_TRUE(log->force_ended);
  EXPECT_TRUE(log->released);
  EXPECT_FALSE(state.process.lock().value().has_value());

  end_recorded_sidecar(&state);  // a second destruction finds it empty

  auto poisoned_log = std::make_shared<test::FakeProcessLog>();
  state.process.lock().value().emplace(std::make_unique<test::FakeProcess>(poisoned_log));
  try {
    auto guard = state.process.lock();
    throw std::runtime_error("stopped");
  } catch (const std::runtime_error&) {
  }
  end_recorded_sidecar(&state);
  EXPECT_FALSE(poisoned_log->force_ended);
  EXPECT_FALSE(poisoned_log->released);
}

}  // namespace
}  // namespace kestrova
