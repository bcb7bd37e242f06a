// Child processes, their output pipes, and the host's own console streams.
#include "src/platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "src/platform/fd.h"
#include "tests/support/sidecar_fixtures.h"

namespace kestrova::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

TEST(Process, MissingProgramGivesTheSystemError) {
  auto started = spawn_with_output("/nonexistent/sidecar");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), std::errc::no_such_file_or_directory);
}

TEST(Process, ExitTestAndForcedEnd) {
  auto started = spawn_with_output("/bin/sleep");  // no arguments: sleep complains and ends
  ASSERT_TRUE(started.has_value());
  auto& ended_by_itself = started.value();
  EXPECT_TRUE(
      test::eventually([&] { return ended_by_itself.process->exit_state() == ExitState::Exited; }));
  ended_by_itself.process->force_end();  // an ended process is no failure

  TempDir dir;
  test::write_file(dir.file("silent"), test::double_script("silent", dir.str()), 0755);
  auto running = spawn_with_output(dir.file("silent"));
  ASSERT_TRUE(running.has_value());
  auto& spawned = running.value();
  test::WatchedProcess watched(dir.file("pid"));
  ASSERT_TRUE(watched.valid());
  EXPECT_EQ(spawned.process->exit_state(), ExitState::Running);
  spawned.process->force_end();
  EXPECT_TRUE(test::eventually([&] { return spawned.process->exit_state() == ExitState::Exited; }));
  // Collected in the background: no zombie is left.
  EXPECT_TRUE(test::eventually([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(watched.pid()), &info, WEXITED | WNOHANG | WNOWAIT) <
               0 &&
           errno == ECHILD;
  }));
}

TEST(Process, ReleasingNeverStops) {
  TempDir dir;
  test::write_file(dir.file("silent"), test::double_script("silent", dir.str()), 0755);
  auto running = spawn_with_output(dir.file("silent"));
  ASSERT_TRUE(running.has_value());
  test::WatchedProcess watched(dir.file("pid"));
  running.value().process.reset();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(watched.ended());
}

// The child gets its two pipes and the host's standard input, and no other descriptor of the
// host's, not even one that was left inheritable.
TEST(Process, ChildGetsOnlyItsPipes) {
  TempDir dir;
  test::write_file(dir.file("fds"), "#!/bin/sh\nexec ls /proc/self/fd\n", 0755);
  UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_GT(inheritable.get(), 2);
  auto started = spawn_with_output(dir.file("fds"));
  ASSERT_TRUE(started.has_value());
  auto& spawned = started.value();
  std::string out;
  char buffer[256];
  for (auto count = spawned.stdout_pipe->read(buffer); count && *count > 0;
       count = spawned.stdout_pipe->read(buffer))
    out.append(buffer, *count);
  std::istringstream lines(out);
  std::vector<int> fds;
  for (int fd; lines >> fd;) fds.push_back(fd);
  ASSERT_GE(fds.size(), 3u) << out;
  // ls has the listed folder open as the next free descriptor.
  for (int fd : fds) EXPECT_LE(fd, 3) << out;
  EXPECT_TRUE(std::count(fds.begin(), fds.end(), 1) == 1 &&
              std::count(fds.begin(), fds.end(), 2) == 1);
}

// Once its reader has gone, as when the host has ended, the child's writes fail as they do on
// Windows; the signal that would end it stays away.
TEST(Process, ChildOutlivesItsReaders) {
  TempDir dir;
  test::write_file(dir.file("writer"),
                   "#!/bin/sh\n"
                   "while [ ! -e '" +
                       dir.file("go") +
                       "' ]; do sleep 0.02; done\n"
                       "echo out\n"
                       "echo err >&2\n"
                       "echo lived > '" +
                       dir.file("after") + "'\n",
                   0755);
  auto started = spawn_with_output(dir.file("writer"));
  ASSERT_TRUE(started.has_value());
  auto& spawned = started.value();
  spawned.stdout_pipe.reset();
  spawned.stderr_pipe.reset();
  test::write_file(dir.file("go"), "");
  EXPECT_TRUE(test::eventually([&] { return spawned.process->exit_state() == ExitState::Exited; }));
  EXPECT_EQ(test::read_file(dir.file("after")), "lived\n");
}

// A reader that went away fails the write instead of ending the host.
TEST(Console, BrokenPipeFailsTheWrite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int ends[2];
        if (::pipe(ends) != 0) std::_Exit(10);
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        const auto result = write_console(ConsoleStream::Out, "lost\n");
        ::close(STDERR_FILENO);
        const auto no_console = write_console(ConsoleStream::Err, "dropped\n");
        std::_Exit(result == ConsoleWrite::Failed && no_console == ConsoleWrite::NoConsole ? 0
                                                                                           : 11);
      },
      ::testing::ExitedWithCode(0), "");
}

// A host started with its standard streams closed: each gets the null device, so no later
// descriptor takes its number, and console writes are dropped as having no console.
TEST(Console, ClosedStandardStreamsAreSettled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::close(STDIN_FILENO);
        ::close(STDERR_FILENO);
        settle_standard_streams();
        const int next = ::open("/dev/null", O_RDONLY);
        char target[64] = {};
        const bool null_device = ::readlink("/proc/self/fd/2", target, sizeof target - 1) > 0 &&
                                 std::string_view(target) == "/dev/null";
        const auto err = write_console(ConsoleStream::Err, "dropped\n");
        std::_Exit(next > 2 && null_device && err == ConsoleWrite::NoConsole &&
                           ::fcntl(STDIN_FILENO, F_GETFD) >= 0
                       ? 0
                       : 12);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrova::platform
