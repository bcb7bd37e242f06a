#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>

#include "src/platform/exe_path.h"
#include "src/platform/process.h"
#include "src/platform/socket.h"
#include "src/platform/task_tool.h"
#include "tests/support/sidecar_fixtures.h"

namespace kestrova::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

TEST(ExePath, IsTheRunningProgram) {
  auto path = current_exe_path();
  ASSERT_TRUE(path.has_value());
  const auto& text = path.value();
  EXPECT_EQ(text.front(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(text, "/proc/self/exe"));
}

// No folder (nullopt) is kept apart from the root: a bare name has none, while "/kestrova" gives
// "/". Repeated slashes before the last name go as one, so "/opt//kestrova" gives "/opt", but
// "//kestrova" still leaves one slash and not an empty string.
TEST(ExePath, FolderPartAndJoin) {
  struct Case {
    const char* path;
    std::optional<std::string> dir;
  } cases[] = {
      {"/opt/kestrova/kestrova", "/opt/kestrova"},
      {"/kestrova", "/"},
      {"//kestrova", "/"},
      {"/opt//kestrova", "/opt"},
      {"kestrova", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parent_dir(c.path), c.dir) << c.path;

  // A slash is added only where the folder does not already end in one.
  EXPECT_EQ(join_path("/opt/kestrova", "x"), "/opt/kestrova/x");
  EXPECT_EQ(join_path("/", "x"), "/x");
  EXPECT_EQ(join_path("/opt/", "x"), "/opt/x");
}

// All three folders start empty, so each test decides with tool_in which of them hold a tool and
// with what mode.
class TaskToolSearch : public ::testing::Test {
 protected:
  std::string tool_in(const TempDir& dir, mode_t mode = 0755) {
    test::write_file(dir.file("systemctl"), "#!/bin/sh\n", mode);
    return dir.file("systemctl");
  }
  TempDir host, first, second;
};

TEST_F(TaskToolSearch, HostFolderFirstThenPathInOrder) {
  const auto in_first = tool_in(first);
  const auto in_second = tool_in(second);
  const std::string path = first.str() + ":" + second.str();
  EXPECT_EQ(find_task_tool(host.str(), path), in_first);
  EXPECT_EQ(find_task_tool(host.str(), second.str() + ":" + first.str()), in_second);
  // Placed only now: the two searches above ran with an empty host folder and so had to go on to
  // the path.
  const auto in_host = tool_in(host);
  EXPECT_EQ(find_task_tool(host.str(), path), in_host);
}

TEST_F(TaskToolSearch, NeverTheCurrentFolder) {
  tool_in(first);
  // The current folder belongs to the whole process. The checks below are EXPECT and not ASSERT,
  // so a failure still reaches the line that puts it back.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(first.str());
  // Empty components and relative folders would all mean the current folder.
  for (const char* path : {"", ":", ".", "::.:", "relative/bin"}) {
    // The host folder passed here is empty, so a hit could only come from the current folder,
    // which does hold a runnable tool.
    EXPECT_EQ(find_task_tool(second.str(), path), std::nullopt) << '"' << path << '"';
  }
  EXPECT_EQ(find_task_tool("", ""), std::nullopt);
  EXPECT_EQ(find_task_tool(".", ""), std::nullopt);
  std::filesystem::current_path(previous);
}

TEST_F(TaskToolSearch, SkipsWhatCannotRun) {
  tool_in(first, 0644);
  // A folder normally carries execute bits as well, so a check of the mode alone would take it for
  // a program.
  std::filesystem::create_directory(second.file("systemctl"));
  const auto usable = tool_in(host);
  EXPECT_EQ(find_task_tool("/nonexistent", first.str() + ":" + second.str()), std::nullopt);
  // An unusable match does not end the search: the file without execute permission is passed over
  // and the next folder is tried.
  EXPECT_EQ(find_task_tool("/nonexistent", first.str() + ":" + host.str()), usable);
}

// Points the host's standard streams elsewhere for the length of a test: input from a pipe
// holding `input`, output and error into files.
class RedirectedStandardStreams {
 public:
  RedirectedStandardStreams(const std::string& input, const std::string& out_file,
                            const std::string& err_file) {
    for (int fd = 0; fd < 3; ++fd) saved_[fd].reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    UniqueFd reader(ends[0]);
    {
      UniqueFd writer(ends[1]);
      if (::write(writer.get(), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("short write");
    }
    UniqueFd out(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    UniqueFd err(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ::dup2(reader.get(), STDIN_FILENO);
    ::dup2(out.get(), STDOUT_FILENO);
    ::dup2(err.get(), STDERR_FILENO);
  }
  ~RedirectedStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) ::dup2(saved_[fd].get(), fd);
  }
  RedirectedStandardStreams(const RedirectedStandardStreams&) = delete;
  RedirectedStandardStreams& operator=(const RedirectedStandardStreams&) = delete;

 private:
  UniqueFd saved_[3];
};

// The tool gets its arguments and the host's own standard streams, and is collected once it
// ends.
TEST(TaskTool, StartsWithTheHostsStreamsAndLeavesNoZombie) {
  TempDir dir;
  test::write_file(dir.file("systemctl"),
                   "#!/bin/sh\n"
                   "echo $$ > '" +
                       dir.file("pid.tmp") +
                       "'\n"
                       "printf '%s|' \"$@\" > '" +
                       dir.file("args") +
                       "'\n"
                       "read line\n"
                       "echo \"read: $line\"\n"
                       "echo 'to the error stream' >&2\n"
                       "mv '" +
                       dir.file("pid.tmp") + "' '" + dir.file("pid") + "'\n",
                   0755);
  {
    RedirectedStandardStreams streams("typed\n", dir.file("out"), dir.file("err"));
    ASSERT_TRUE(start_task("KestrovaVPN", dir.str(), ""));
  }
  ASSERT_TRUE(test::eventually([&] { return test::read_file(dir.file("pid")).has_value(); }));
  EXPECT_EQ(test::read_file(dir.file("args")), "start|--no-block|KestrovaVPN.service|");
  EXPECT_EQ(test::read_file(dir.file("out")), "read: typed\n");
  EXPECT_EQ(test::read_file(dir.file("err")), "to the error stream\n");

  const pid_t pid = std::atoi(test::read_file(dir.file("pid"))->c_str());
  // WNOWAIT looks without collecting; ECHILD means someone collected it: the host's collector.
  EXPECT_TRUE(test::eventually([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
           errno == ECHILD;
  }));
}

TEST(TaskTool, MissingToolIsReported) {
  TempDir dir;
  EXPECT_FALSE(start_task("KestrovaVPN", dir.str(), ""));
}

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
  // The child starts the test binary afresh instead of running on from a bare fork, which would
  // copy only the calling thread of a process that may have several.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A write to a pipe without a reader raises SIGPIPE unless that is ignored or blocked, and a
  // child ended by a signal does not count as exit code 0. Code 10 means the pipe could not be
  // made, 11 that one of the two writes gave the wrong result.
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
  // open takes the lowest free number, so if either closed stream had stayed closed, next would be
  // 0 or 2 and fail the test for more than 2. Descriptor 2 is open again when the write comes, yet
  // the answer must still be NoConsole. Code 12 covers a failure of any of the four checks.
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

TEST(Loopback, ConnectAndSend) {
  EXPECT_FALSE(LoopbackConnection::connect("127.0.0.1:47821", 500ms));  // nothing listens
  EXPECT_FALSE(LoopbackConnection::connect("localhost:47821", 500ms));  // no name look-up
  EXPECT_FALSE(LoopbackConnection::connect("127.0.0.1", 500ms));
  {
    test::RecordingListener listener;
    {
      auto connection = LoopbackConnection::connect("127.0.0.1:47821", 500ms);
      ASSERT_TRUE(connection.has_value());
      EXPECT_TRUE(connection->set_send_timeout(500ms));
      EXPECT_TRUE(connection->send_all(std::string_view("hello")));
    }  // closed here
    ASSERT_TRUE(test::eventually([&] { return listener.connection_count() == 1; }));
    EXPECT_EQ(listener.connections()[0].bytes, "hello");
  }
}

// On loopback the handshake with a listener is over before the connect call returns, so a
// connect with no time at all is found connected by the last look it takes once its time is up.
TEST(Loopback, ConnectLooksOnceMoreWhenItsTimeIsUp) {
  test::RecordingListener listener;
  EXPECT_TRUE(LoopbackConnection::connect("127.0.0.1:47821", 0ms).has_value());
}

// A listener that never takes the connection: the connect gives up at its limit.
TEST(Loopback, ConnectNeverTakenTimesOut) {
  test::FullBacklogListener listener;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(LoopbackConnection::connect("127.0.0.1:47821", 150ms));
  const auto took = std::chrono::steady_clock::now() - began;
  // The lower bound, just under the limit of 150 ms, tells a real wait from an instant refusal;
  // the upper one leaves room for a busy machine.
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 1s);
}

}  // namespace
}  // namespace kestrova::platform
