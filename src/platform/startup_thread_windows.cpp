#include "src/platform/startup_thread.h"
#include "src/platform/win32.h"

namespace kestrova::platform {
namespace {

struct ThreadStart {
  void* (*entry)(void*);
  void* argument;
};

DWORD WINAPI thread_main(void* parameter) {
  const auto* start = static_cast<const ThreadStart*>(parameter);
  start->entry(start->argument);
  return 0;
}

// Thread descriptions came with Windows 10; on older systems the thread just has none.
void describe_thread(HANDLE thread, const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set != nullptr) set(thread, widen(name).c_str());
}

}  // namespace

base::Result<void, std::error_code> run_named_thread_and_join(const char* name,
                                                              std::size_t stack_bytes,
                                                              void* (*entry)(void*),
                                                              void* argument) {
  ThreadStart start{entry, argument};
  // Created suspended so the description is in place before the first instruction runs.
  UniqueHandle thread(::CreateThread(nullptr, stack_bytes, thread_main, &start,
                                     CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION,
                                     nullptr));
  if (!thread.valid()) return base::fail(last_error());
  describe_thread(thread.get(), name);
  ::ResumeThread(thread.get());
  ::WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace kestrova::platform
