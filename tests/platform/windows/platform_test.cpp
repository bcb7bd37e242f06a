#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "src/main/sidecar_api.h"
#include "src/platform/exe_path.h"
#include "src/platform/process.h"
#include "src/platform/socket.h"
#include "src/platform/task_tool.h"
#include "src/platform/user_dirs.h"
#include "tests/platform/windows/windows_test_support.h"

namespace kestrova::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

constexpr char SIDECAR[] = "rer2-evuder-x86_64-pc-windows-msvc.exe";

// A drive root keeps its separator, since "D:" alone would mean the current folder of that drive;
// the join then adds none, and "D:/" keeps its forward slash. Rows without a folder have no
// sidecar path and skip the join.
TEST(ExePath, FolderPartAndJoin) {
  struct Case {
    const char* exe;
    std::optional<std::string> dir;
    const char* sidecar;
  } cases[] = {
      {R"(C:\Tools\Kestrova.exe)", R"(C:\Tools)",
       R"(C:\Tools\rer2-evuder-x86_64-pc-windows-msvc.exe)"},
      {R"(D:\Kestrova.exe)", R"(D:\)", R"(D:\rer2-evuder-x86_64-pc-windows-msvc.exe)"},
      {R"(D:/Kestrova.exe)", R"(D:/)", R"(D:/rer2-evuder-x86_64-pc-windows-msvc.exe)"},
      {R"(\\server\share\Kestrova.exe)", R"(\\server\share)",
       R"(\\server\share\rer2-evuder-x86_64-pc-windows-msvc.exe)"},
      {"Kestrova.exe", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    const auto dir = parent_dir(c.exe);
    EXPECT_EQ(dir, c.dir) << c.exe;
    if (dir) {
      EXPECT_EQ(join_path(*dir, SIDECAR), c.sidecar) << c.exe;
    }
  }
}

// The path comes back whole and as UTF-8 from a folder with letters outside ASCII.
TEST(ExePath, NonAsciiFolder) {
  TempDir base;
  // The literal is split after \xbc because the f that follows is a hex digit and would be read as
  // part of the escape.
  const std::string dir = join_path(base.path(),
                                    "Kestrova Pr\xc3\xbc"
                                    "fung \xce\xba\xce\xb5");
  std::filesystem::create_directories(test::fs_path(dir));
  const auto program = test::place_double(dir, "exe-path.exe");
  const auto finished = test::run_to_end(program);
  // The helper exits with 1 when it cannot find its own path, so 0 shows that the text compared
  // below is a real answer.
  EXPECT_EQ(finished.exit_code, 0u);
  EXPECT_EQ(finished.out, program);
}

TEST(UserDirs, UnderLocalAppDataOrNowhere) {
  // Copied before the first change, as _wputenv_s may invalidate what _wgetenv returned. An unset
  // variable gives null, which a wstring cannot be built from, so it is saved as empty.
  const std::wstring saved = _wgetenv(L"LOCALAPPDATA") ? _wgetenv(L"LOCALAPPDATA") : L"";
  _wputenv_s(L"LOCALAPPDATA", LR"(C:\Users\ana\AppData\Local)");
  EXPECT_EQ(user_data_dir("com.dalvern.kestrova").wstring(),
            LR"(C:\Users\ana\AppData\Local\com.dalvern.kestrova)");
  EXPECT_EQ(user_cache_dir("com.dalvern.kestrova").wstring(),
            LR"(C:\Users\ana\AppData\Local\com.dalvern.kestrova\cache)");
  // Unset: no folder at all, rather than one relative to the current folder.
  _wputenv_s(L"LOCALAPPDATA", L"");
  EXPECT_EQ(user_data_dir("com.dalvern.kestrova"), std::filesystem::path());
  EXPECT_EQ(user_cache_dir("com.dalvern.kestrova"), std::filesystem::path());
  // An empty value removes the variable, so one that was unset before the test is unset again.
  _wputenv_s(L"LOCALAPPDATA", saved.c_str());
}

class TaskTool : public ::testing::Test {
 protected:
  static std::string system_tool() {
    wchar_t buffer[MAX_PATH];
    // The count leaves out the terminating zero, so it serves directly as the length of the view.
    const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return join_path(narrow(std::wstring_view(buffer, n)), "schtasks.exe");
  }
  TempDir host;
};

TEST_F(TaskTool, HostFolderFirstThenTheSystem) {
  // The host folder is still empty here, so the search has to fall through to the system's own
  // tool.
  EXPECT_EQ(find_task_tool(host.path(), ""), system_tool());
  const auto fake = test::place_double(host.path(), "schtasks.exe");
  EXPECT_EQ(find_task_tool(host.path(), ""), fake);
}

TEST_F(TaskTool, NeverTheCurrentFolder) {
  TempDir current;
  test::place_double(current.path(), "schtasks.exe");
  // Put back before current is destroyed: Windows does not delete a folder that is the current
  // folder of a process.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(test::fs_path(current.path()));
  // Each of these would mean the current folder, or a folder relative to it.
  for (const char* dir : {"", ".", "C:", "schtasks-folder", "\\"}) {
    // The path list holds the same kinds of entry: the current folder, empty ones, a bare drive, a
    // quoted empty one and a relative one. The system's tool has to win over all of them.
    EXPECT_EQ(find_task_tool(dir, ".;;C:;\"\";relative"), system_tool()) << '"' << dir << '"';
  }
  std::filesystem::current_path(previous);
}

TEST_F(TaskTool, RunsTheTaskWithThreeArguments) {
  test::place_double(host.path(), "schtasks.exe");
  ASSERT_TRUE(start_task("KestrovaVPN", host.path(), ""));
  EXPECT_TRUE(
      test::eventually([&] { return test::read_file(host.file("record.txt")).has_value(); }));
  EXPECT_EQ(test::read_file(host.file("record.txt")), "/Run\n/TN\nKestrovaVPN\n");
}

// Each argument reaches the program whole, however the C runtime has to have it quoted.
TEST_F(TaskTool, ArgumentsArriveWhole) {
  const auto fake = test::place_double(host.path(), "schtasks.exe");
  ASSERT_TRUE(
      start_detached(fake, {"two words", "a\"quote", "C:\\trailing\\", "back\\\"slash", ""}));
  EXPECT_TRUE(
      test::eventually([&] { return test::read_file(host.file("record.txt")).has_value(); }));
  EXPECT_EQ(test::read_file(host.file("record.txt")),
            "two words\na\"quote\nC:\\trailing\\\nback\\\"slash\n\n");
}

TEST(Process, MissingProgramGivesTheSystemError) {
  TempDir dir;
  auto started = spawn_with_output(dir.file(SIDECAR));
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().value(), ERROR_FILE_NOT_FOUND);
}

// Both streams arrive byte for byte and end once the program has ended: the host holds no copy
// of the writing ends that would keep them open.
TEST(Process, OutputOnTwoPipesUntilTheEnd) {
  TempDir dir("kestrova folder");
  auto started = spawn_with_output(test::place_double(dir.path(), "lines.exe"));
  ASSERT_TRUE(started.has_value());
  auto& spawned = started.value();
  EXPECT_EQ(test::read_to_end(*spawned.stdout_pipe),
            "first\r\nsecond has a \r inside\n\nno line end\r");
  EXPECT_EQ(test::read_to_end(*spawned.stderr_pipe), "trouble\n");
  // A pipe whose writer is gone has ended; it is no read error.
  char byte;
  const auto after_end = spawned.stdout_pipe->read({&byte, 1});
  ASSERT_TRUE(after_end) << after_end.error().message();
  EXPECT_EQ(*after_end, 0u);
  EXPECT_TRUE(test::eventually([&] { return spawned.process->exit_state() == ExitState::Exited; }));
  spawned.process->force_end();  // refused for an ended process, and no failure
  EXPECT_EQ(spawned.process->exit_state(), ExitState::Exited);
}

// Swaps one of the host's standard handles for the length of a test.
class StandardHandle {
 public:
  // The initializers run before the body, so saved_ holds the handle from before the swap. The
  // replacement is not owned and has to stay open as long as this object lives.
  StandardHandle(DWORD which, HANDLE replacement) : which_(which), saved_(::GetStdHandle(which)) {
    ::SetStdHandle(which, replacement);
  }
  ~StandardHandle() { ::SetStdHandle(which_, saved_); }

 private:
  DWORD which_;
  HANDLE saved_;
};

// The child reads the host's own standard input.
TEST(Process, ChildSharesTheHostsInput) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  UniqueHandle reader(read_end);
  {
    UniqueHandle writer(write_end);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(writer.get(), "typed\n", 6, &written, nullptr));
  }
  TempDir dir;
  auto started = [&] {
    StandardHandle in(STD_INPUT_HANDLE, reader.get());
    return spawn_with_output(test::place_double(dir.path(), "echo-input.exe"));
  }();
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(test::read_to_end(*started.value().stdout_pipe), "typed\n");
}

// A standard handle of the host's that cannot be copied, such as a stale value left by
// SetStdHandle, counts as none: neither start fails for it.
TEST(Process, UncopyableStandardHandleCountsAsNone) {
  const HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7ffe1230));
  TempDir dir;
  {
    StandardHandle in(STD_INPUT_HANDLE, bogus);
    auto started = spawn_with_output(test::place_double(dir.path(), "lines.exe"));
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(test::read_to_end(*started.value().stderr_pipe), "trouble\n");
  }
  const auto tool = test::place_double(dir.path(), "schtasks.exe");
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    std::filesystem::remove(test::fs_path(dir.file("record.txt")));
    StandardHandle swapped(which, bogus);
    EXPECT_TRUE(start_detached(tool, {std::to_string(which)}));
    EXPECT_TRUE(
        test::eventually([&] { return test::read_file(dir.file("record.txt")).has_value(); }));
    EXPECT_EQ(test::read_file(dir.file("record.txt")), std::to_string(which) + "\n");
  }
}

class RunningDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = spawn_with_output(test::place_double(dir.path(), "silent.exe"));
    ASSERT_TRUE(started.has_value());
    spawned = std::move(started.value());
    ASSERT_TRUE(
        test::eventually([&] { return test::read_file(dir.file("record.txt")).has_value(); }));
    const DWORD pid = std::stoul(*test::read_file(dir.file("record.txt")));
    watch.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                              FALSE, pid));
    ASSERT_TRUE(watch.valid());
  }
  void TearDown() override {
    if (watch.valid()) ::TerminateProcess(watch.get(), 0);
  }
  DWORD exit_code() {
    if (::WaitForSingleObject(watch.get(), 5000) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    ::GetExitCodeProcess(watch.get(), &code);
    return code;
  }

  // Declared first and so destroyed last, after the handles to the program that was started from
  // this folder.
  TempDir dir;
  SpawnedWithOutput spawned;
  UniqueHandle watch;
};

TEST_F(RunningDouble, ForcedEndWithExitCodeOne) {
  EXPECT_EQ(spawned.process->exit_state(), ExitState::Running);
  spawned.process->force_end();
  EXPECT_EQ(exit_code(), 1u);
  // No polling needed: exit_code has already waited for the process to end.
  EXPECT_EQ(spawned.process->exit_state(), ExitState::Exited);
}

TEST_F(RunningDouble, ReleasingNeverStops) {
  spawned.process.reset();
  spawned.stdout_pipe.reset();
  spawned.stderr_pipe.reset();
  // A timeout is the wanted result: the process still runs 200 ms after the host let go of
  // everything it held.
  EXPECT_EQ(::WaitForSingleObject(watch.get(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A handle the host left inheritable must not reach the child: here the writing end of a pipe,
// which would keep the pipe open for as long as the child runs.
TEST(Process, ChildGetsOnlyItsOwnHandles) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end, write_end;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  UniqueHandle reader(read_end);
  UniqueHandle writer(write_end);
  TempDir dir;
  auto started = spawn_with_output(test::place_double(dir.path(), "silent.exe"));
  ASSERT_TRUE(started.has_value());
  auto& spawned = started.value();
  ASSERT_TRUE(
      test::eventually([&] { return test::read_file(dir.file("record.txt")).has_value(); }));
  writer.reset();
  DWORD available = 0;
  EXPECT_FALSE(::PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  spawned.process->force_end();
}

TEST(Console, RawBytesNoConsoleAndFailure) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  UniqueHandle reader(read_end), writer(write_end);
  {
    StandardHandle out(STD_OUTPUT_HANDLE, writer.get());
    EXPECT_EQ(write_console(ConsoleStream::Out, "[sidecar] line\n"), ConsoleWrite::Written);
  }
  char buffer[64];
  DWORD got = 0;
  // Writing and then reading on one thread works because the pipe's buffer holds the short line in
  // between.
  ASSERT_TRUE(::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "[sidecar] line\n");  // a bare LF, no CR added

  // GetStdHandle gives null when there is no such handle and INVALID_HANDLE_VALUE when it fails;
  // both have to count as no console, not as a failed write.
  for (HANDLE none : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    StandardHandle err(STD_ERROR_HANDLE, none);
    EXPECT_EQ(write_console(ConsoleStream::Err, "dropped\n"), ConsoleWrite::NoConsole);
  }
  {
    StandardHandle err(STD_ERROR_HANDLE, reader.get());  // not writable
    EXPECT_EQ(write_console(ConsoleStream::Err, "lost\n"), ConsoleWrite::Failed);
  }
}

TEST(Loopback, ConnectAndSendTheShutdownRequest) {
  EXPECT_FALSE(LoopbackConnection::connect(SIDECAR_ADDR, 500ms));       // nothing listens
  EXPECT_FALSE(LoopbackConnection::connect("localhost:47821", 500ms));  // no name look-up
  EXPECT_FALSE(LoopbackConnection::connect("127.0.0.1", 500ms));
  test::RecordingListener listener;
  ASSERT_TRUE(listener.ok());
  {
    auto connection = LoopbackConnection::connect(SIDECAR_ADDR, SHUTDOWN_CONNECT_TIMEOUT);
    ASSERT_TRUE(connection.has_value());
    EXPECT_TRUE(connection->set_send_timeout(SHUTDOWN_SEND_TIMEOUT));
    EXPECT_TRUE(connection->send_all(SHUTDOWN_REQUEST));
  }  // closed here
  ASSERT_TRUE(test::eventually([&] { return listener.received().size() == 1; }));
  EXPECT_EQ(listener.received()[0], SHUTDOWN_REQUEST);
  EXPECT_EQ(listener.received()[0].size(), 65u);
}

// A listener that never takes the connection: the connect gives up at its limit.
TEST(Loopback, ConnectNeverTakenTimesOut) {
  test::FullBacklogListener listener;
  // Without a full backlog the system would complete the connection by itself and there would be
  // no wait to measure.
  ASSERT_TRUE(listener.full());
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(LoopbackConnection::connect(SIDECAR_ADDR, 150ms));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 2s);
}

}  // namespace
}  // namespace kestrova::platform
