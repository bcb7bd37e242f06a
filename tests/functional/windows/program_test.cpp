// The whole program under Wine: kestrova.exe copied into a folder of the test's own, beside the
// doubles it may start, with its standard output and error captured. Its window is closed as a
// window manager closes one: with WM_CLOSE, which the frame's close button sends too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

// Winsock's headers, in here, must come before windows.h.
#include "tests/platform/windows/windows_test_support.h"
// And then the rest.
#include "src/main/sidecar_api.h"
#include "tests/functional/windows/window_checks.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::UniqueHandle;

constexpr char SIDECAR[] = "rer2-evuder-x86_64-pc-windows-msvc.exe";

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_.file("kestrova.exe");
    // A run cut short leaves its folder behind, and a new Wine server hands out the same ids.
    std::filesystem::copy_file(test::fs_path(KESTROVA_EXE), test::fs_path(exe_),
                               std::filesystem::copy_options::overwrite_existing);
  }

  void TearDown() override {
    if (process_.valid() && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
      ::TerminateProcess(process_.get(), 2);
    for (auto& reader : readers_)
      if (reader.joinable()) reader.join();
  }

  void start() {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE reads[2], writes[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(::CreatePipe(&reads[i], &writes[i], &inheritable, 0));
      ::SetHandleInformation(reads[i], HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writes[0];
    startup.hStdError = writes[1];
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + platform::widen(exe_) + L"\"";
    const std::wstring folder = platform::widen(dir_.path());
    const BOOL made = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                       folder.c_str(), &startup, &info);
    ::CloseHandle(writes[0]);
    ::CloseHandle(writes[1]);
    ASSERT_TRUE(made) << ::GetLastError();
    process_.reset(info.hProcess);
    ::CloseHandle(info.hThread);
    pid_ = info.dwProcessId;
    for (int i = 0; i < 2; ++i) {
      readers_.emplace_back([this, pipe = reads[i], text = i == 0 ? &out_ : &err_] {
        char buffer[512];
        DWORD got = 0;
        while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
          std::lock_guard lock(mutex_);
          text->append(buffer, got);
        }
        ::CloseHandle(pipe);
      });
    }
  }

  // The program's own top-level window, once it is shown (and so made whole).
  HWND window(std::chrono::milliseconds timeout = 30s) {
    struct Search {
      DWORD pid;
      HWND found;
    } search{pid_, nullptr};
    test::eventually(
        [&] {
          ::EnumWindows(
              [](HWND candidate, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(candidate, &owner);
                wchar_t name[64];
                if (owner == s->pid && ::IsWindowVisible(candidate) &&
                    ::GetClassNameW(candidate, name, 64) &&
                    std::wstring_view(name) == L"webapp.window") {
                  s->found = candidate;
                  return FALSE;
                }
                return TRUE;
              },
              reinterpret_cast<LPARAM>(&search));
          return search.found != nullptr;
        },
        timeout);
    return search.found;
  }

  std::optional<DWORD> exit_code(HANDLE process, DWORD milliseconds = 10000) {
    if (::WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return code;
  }

  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return err_;
  }

  test::TempDir dir_{"kestrova program"};
  std::string exe_;
  UniqueHandle process_;
  DWORD pid_ = 0;
  std::vector<std::thread> readers_;
  std::mutex mutex_;
  std::string out_, err_;
};

TEST_F(Program, TheWindowAppearsAndClosingItSendsTheShutdownRequestAndEnds) {
  test::RecordingListener listener;
  ASSERT_TRUE(listener.ok());
  start();
  HWND main = window();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(test::window_title(main), L"Kestrova");
  const auto style = ::GetWindowLongW(main, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME) << "resizable";
  EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "maximizable";
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  const SIZE size = test::client_size(main);
  EXPECT_EQ(size.cx, 480);
  EXPECT_EQ(size.cy, 680);
  // Wine answers no other process's WM_GETICON, so the icon is the engine test's to read.

  // The supervisor found the listener with its probe and is done: nothing else is started.
  ASSERT_TRUE(test::eventually([&] { return !listener.received().empty(); }));
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(exit_code(process_.get()), 0u);
  // Every connection but the request's own is a probe that sent nothing.
  ASSERT_TRUE(test::eventually([&] {
    const auto received = listener.received();
    return std::any_of(received.begin(), received.end(), [](auto& r) { return !r.empty(); });
  }));
  auto received = listener.received();
  std::erase(received, "");
  EXPECT_EQ(received, std::vector<std::string>{std::string(SHUTDOWN_REQUEST)});
  EXPECT_EQ(out(), "");
}

TEST_F(Program, WithNothingListeningTheTaskToolThenTheSidecarHiddenEndedAtClose) {
  test::place_double(dir_.path(), "schtasks.exe");
  test::place_double(dir_.path(), SIDECAR);
  start();
  HWND main = window();
  ASSERT_NE(main, nullptr);

  // The task tool first; the sidecar itself only when its wait has passed without a listener.
  ASSERT_TRUE(
      test::eventually([&] { return test::read_file(dir_.file("sidecar.txt")).has_value(); }, 30s));
  EXPECT_EQ(test::read_file(dir_.file("record.txt")), "/Run\n/TN\nKestrovaVPN\n");
  const std::string started = *test::read_file(dir_.file("sidecar.txt"));
  const DWORD sidecar_pid = std::stoul(started);
  // Windows shows a console window for a console program that is not started hidden; Wine
  // gives it none either way, so here only Windows can catch that fault.
  EXPECT_EQ(started.substr(started.find('\n') + 1),
            "no arguments\nno console window\nafter the task tool\n");
  UniqueHandle sidecar(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, sidecar_pid));
  ASSERT_TRUE(sidecar.valid());

  // Its lines reach the host's own output one by one, each behind its prefix.
  ASSERT_TRUE(test::eventually(
      [&] { return out().find("second") != std::string::npos && !err().empty(); }));
  EXPECT_EQ(out(), "[sidecar] first line\n[sidecar] second \xc3\xbc line\n");
  EXPECT_EQ(err(), "[sidecar:err] trouble\n");

  // Once its probe gets through, the supervisor hands the sidecar over to be ended at close;
  // the hand-over follows the probe at once, so a moment's grace is enough to be past it.
  ASSERT_TRUE(
      test::eventually([&] { return test::read_file(dir_.file("connections.txt")).has_value(); }));
  ::Sleep(500);
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(exit_code(process_.get()), 0u);
  EXPECT_EQ(exit_code(sidecar.get()), 1u);
  const auto connections = test::read_file(dir_.file("connections.txt")).value_or("");
  EXPECT_NE(connections.find("65 " + std::string(SHUTDOWN_REQUEST)), std::string::npos)
      << connections;
}

}  // namespace
}  // namespace kestrova
