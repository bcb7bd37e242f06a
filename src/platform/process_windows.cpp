#include <algorithm>
#include <array>
#include <limits>

#include "src/platform/process.h"
#include "src/platform/win32.h"

namespace kestrova::platform {
namespace {

// The host's record of a started process: the process and its first thread. Both handles are
// closed on release; the process itself is never stopped by that.
class WindowsProcess final : public ChildProcess {
 public:
  WindowsProcess(UniqueHandle process, UniqueHandle thread)
      : process_(std::move(process)), thread_(std::move(thread)) {}

  ExitState exit_state() override {
    switch (::WaitForSingleObject(process_.get(), 0)) {
      case WAIT_OBJECT_0: {
        DWORD code = 0;
        ::GetExitCodeProcess(process_.get(), &code);  // fetched, never used
        return ExitState::Exited;
      }
      case WAIT_TIMEOUT:
        return ExitState::Running;
      default:
        return ExitState::Unknown;
    }
  }

  // An ended process is refused with ERROR_ACCESS_DENIED; like every refusal it changes nothing.
  void force_end() override { ::TerminateProcess(process_.get(), 1); }

 private:
  UniqueHandle process_;
  UniqueHandle thread_;
};

class PipeSource final : public ByteSource {
 public:
  explicit PipeSource(UniqueHandle pipe) : pipe_(std::move(pipe)) {}

  base::Result<std::size_t, std::error_code> read(std::span<char> buffer) override {
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (::ReadFile(pipe_.get(), buffer.data(), wanted, &got, nullptr)) return std::size_t{got};
    // Every writer gone is how a pipe ends, not a failure.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return base::fail(last_error());
  }

 private:
  UniqueHandle pipe_;
};

// Arguments are quoted so that the C runtime's splitting gives each back whole: inside quotes,
// backslashes double only where they stand before a quote.
void append_argument(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program's path in quotes always: a path cannot hold a quote, and unquoted spaces would let
// the system try shorter paths first.
std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& arg : args) {
    line += L' ';
    append_argument(line, widen(arg));
  }
  return line;
}

// A handle to hand on as one of the child's standard handles. The host's own may be anything
// that SetStdHandle was given, so one that cannot be copied counts as none; a pipe of ours that
// cannot be copied fails the start.
struct ChildStream {
  HANDLE handle = nullptr;  // null: none
  bool none_if_uncopyable = false;
};

ChildStream host_standard_handle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return {handle == INVALID_HANDLE_VALUE ? nullptr : handle, true};
}

ChildStream own_pipe(HANDLE handle) { return {handle, false}; }

struct Started {
  UniqueHandle process;
  UniqueHandle thread;
};

// Starts `program` hidden with `standard` as its input, output and error. The child inherits
// exactly these, through inheritable copies that live only for the call, so a process that
// another thread starts meanwhile gets none of them.
base::Result<Started, std::error_code> launch(const std::string& program,
                                              const std::vector<std::string>& args,
                                              std::array<ChildStream, 3> standard) {
  const HANDLE self = ::GetCurrentProcess();
  std::array<UniqueHandle, 3> copies;
  std::vector<HANDLE> inherited;
  for (std::size_t i = 0; i < standard.size(); ++i) {
    if (standard[i].handle == nullptr) continue;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(self, standard[i].handle, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      if (standard[i].none_if_uncopyable) continue;
      return base::fail(last_error());
    }
    copies[i].reset(copy);
    inherited.push_back(copy);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = copies[0].get();
  startup.StartupInfo.hStdOutput = copies[1].get();
  startup.StartupInfo.hStdError = copies[2].get();

  std::vector<char> attribute_storage;
  DWORD flags = CREATE_NO_WINDOW;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return base::fail(last_error());
    startup.lpAttributeList = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const auto error = last_error();
      ::DeleteProcThreadAttributeList(list);
      return base::fail(error);
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  const std::wstring path = widen(program);
  std::wstring line = command_line(path, args);
  PROCESS_INFORMATION info{};
  const BOOL ok = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr,
                                   inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                                   &startup.StartupInfo, &info);
  const auto error = ok ? std::error_code() : last_error();
  if (startup.lpAttributeList) ::DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!ok) return base::fail(error);
  return Started{UniqueHandle(info.hProcess), UniqueHandle(info.hThread)};
}

// The reading end stays the host's alone; the writing end is handed on through launch().
base::Result<void, std::error_code> open_pipe(UniqueHandle& read_end, UniqueHandle& write_end) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) return base::fail(last_error());
  read_end.reset(read);
  write_end.reset(write);
  return {};
}

}  // namespace

base::Result<SpawnedWithOutput, std::error_code> spawn_with_output(const std::string& program) {
  UniqueHandle out_read, out_write, err_read, err_write;
  if (auto opened = open_pipe(out_read, out_write); !opened) return base::fail(opened.error());
  if (auto opened = open_pipe(err_read, err_write); !opened) return base::fail(opened.error());

  auto started = launch(program, {},
                        {host_standard_handle(STD_INPUT_HANDLE), own_pipe(out_write.get()),
                         own_pipe(err_write.get())});
  if (!started) return base::fail(started.error());
  // The child holds its own copies now; with ours still open the streams would never end.
  out_write.reset();
  err_write.reset();

  auto& process = *started;
  SpawnedWithOutput spawned;
  spawned.process =
      std::make_unique<WindowsProcess>(std::move(process.process), std::move(process.thread));
  spawned.stdout_pipe = std::make_unique<PipeSource>(std::move(out_read));
  spawned.stderr_pipe = std::make_unique<PipeSource>(std::move(err_read));
  return spawned;
}

base::Result<void, std::error_code> start_detached(const std::string& program,
                                                   const std::vector<std::string>& args) {
  // The tool gets the host's own standard handles; none where the host has none. Both handles
  // of the started tool close on return: it is never waited for.
  auto started =
      launch(program, args,
             {host_standard_handle(STD_INPUT_HANDLE), host_standard_handle(STD_OUTPUT_HANDLE),
              host_standard_handle(STD_ERROR_HANDLE)});
  if (!started) return base::fail(started.error());
  return {};
}

// A standard handle that is missing stays missing: no handle the process opens later takes its
// place, and write_console answers NoConsole for it.
void settle_standard_streams() {}

ConsoleWrite write_console(ConsoleStream stream, std::string_view text) {
  const HANDLE handle =
      ::GetStdHandle(stream == ConsoleStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // A windowed program started without redirection has no standard handles at all.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ConsoleWrite::NoConsole;
  while (!text.empty()) {
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(text.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), wanted, &written, nullptr) || written == 0)
      return ConsoleWrite::Failed;
    text.remove_prefix(written);
  }
  return ConsoleWrite::Written;
}

}  // namespace kestrova::platform
