// A stand-in for the programs the host starts on Windows. It is copied under the name of the
// part it plays and acts by that name, since the sidecar is started without arguments.
// Winsock's headers must come before windows.h.
#include <winsock2.h>
// And then the rest.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "src/platform/exe_path.h"
#include "src/platform/process_end.h"
#include "src/platform/win32.h"

namespace {

using kestrova::platform::narrow;

void write_raw(DWORD which, const char* bytes) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(which), bytes, static_cast<DWORD>(std::strlen(bytes)), &written,
              nullptr);
}

std::wstring own_path() {
  wchar_t buffer[4096];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, 4096);
  return std::wstring(buffer, n);
}

std::wstring beside_me(const wchar_t* name) {
  std::wstring path = own_path();
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// Written whole under a temporary name and then renamed, so a reader never sees half of it.
void record(const std::string& text, const wchar_t* name = L"record.txt") {
  const std::wstring partial = beside_me(L"record.partial");
  const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW(partial.c_str(), beside_me(name).c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The sidecar as the host starts it directly: it notes how it was started, writes two lines out
// and one error line, then serves the sidecar's address, noting each connection's bytes, until it
// is ended.
int play_sidecar(int argc) {
  std::string started = std::to_string(::GetCurrentProcessId()) + "\n";
  started += argc == 1 ? "no arguments\n" : "arguments\n";
  started += ::GetConsoleWindow() ? "a console window\n" : "no console window\n";
  const bool task_tried =
      ::GetFileAttributesW(beside_me(L"record.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  started += task_tried ? "after the task tool\n" : "without the task tool\n";
  record(started, L"sidecar.txt");
  write_raw(STD_OUTPUT_HANDLE, "first line\r\n");
  write_raw(STD_ERROR_HANDLE, "trouble\n");
  write_raw(STD_OUTPUT_HANDLE, "second \xc3\xbc line\n");

  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(47821);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 8) != 0)
    return 92;
  std::string connections;
  for (;;) {
    const SOCKET client = ::accept(server, nullptr, nullptr);
    if (client == INVALID_SOCKET) return 93;
    // Noted as the bytes come: the host may end this process before it closes the connection.
    std::string bytes;
    char buffer[256];
    record(connections + "0 \n", L"connections.txt");
    for (int n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
      bytes.append(buffer, n);
      record(connections + std::to_string(bytes.size()) + " " + bytes + "\n", L"connections.txt");
    }
    ::closesocket(client);
    connections += std::to_string(bytes.size()) + " " + bytes + "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring path = own_path();
  const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);

  if (name == L"rer2-evuder-x86_64-pc-windows-msvc.exe") return play_sidecar(argc);
  if (name == L"schtasks.exe") {
    // The command line as the tool sees it, one argument a line.
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
    record(text);
    return 0;
  }
  if (name == L"lines.exe") {
    write_raw(STD_OUTPUT_HANDLE, "first\r\nsecond has a \r inside\n\nno line end\r");
    write_raw(STD_ERROR_HANDLE, "trouble\n");
    return 0;
  }
  if (name == L"echo-input.exe") {
    // Copies its standard input to its standard output.
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
      DWORD written = 0;
      ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), buffer, got, &written, nullptr);
    }
    return 0;
  }
  if (name == L"silent.exe") {
    record(std::to_string(::GetCurrentProcessId()));
    ::Sleep(60000);
    return 0;
  }
  if (name == L"exe-path.exe") {
    auto exe = kestrova::platform::current_exe_path();
    if (exe) write_raw(STD_OUTPUT_HANDLE, exe->c_str());
    return exe.has_value() ? 0 : 1;
  }
  if (name == L"out-of-memory.exe") {
    // More than any address space holds, through the host's replacement of the allocation
    // functions.
    volatile std::size_t size = std::size_t(1) << 62;
    char* volatile block = new char[size];  // kept, so the allocation cannot be left out
    block[0] = 1;
    return 91;
  }
  if (name == L"end-now.exe") {
    std::printf("buffered");  // still in the C runtime's buffer when the process ends
    kestrova::platform::end_process_now(101);
  }
  return 90;
}
