#include <gtest/gtest.h>

#include "src/platform/startup_thread.h"
#include "tests/platform/windows/windows_test_support.h"

namespace kestrova::platform {
namespace {

struct Seen {
  std::wstring description;
  ULONG_PTR stack_low = 0;
  ULONG_PTR stack_high = 0;
};

void* look_at_thread(void* argument) {
  auto* seen = static_cast<Seen*>(argument);
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, as older Windows versions lack the function; without it the description
  // stays empty.
  const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  // The system allocates this string, so it is copied and then released with LocalFree.
  PWSTR description = nullptr;
  if (get && SUCCEEDED(get(::GetCurrentThread(), &description)) && description) {
    seen->description = description;
    ::LocalFree(description);
  }
  ::GetCurrentThreadStackLimits(&seen->stack_low, &seen->stack_high);
  return nullptr;
}

TEST(StartupThread, NamedWithItsStackReserved) {
  Seen seen;
  ASSERT_TRUE(run_named_thread_and_join("build-context", 8 * 1024 * 1024, look_at_thread, &seen));
  EXPECT_EQ(seen.description, L"build-context");
  EXPECT_EQ(seen.stack_high - seen.stack_low, 8u * 1024 * 1024);
}

TEST(StartupThread, ACreationFailureIsTheSystemError) {
  bool ran = false;
  const auto started = run_named_thread_and_join(
      "too-big", std::size_t(1) << 50,
      [](void* flag) -> void* {
        *static_cast<bool*>(flag) = true;
        return nullptr;
      },
      &ran);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().value(), 0);
  EXPECT_FALSE(ran);
}

TEST(ProcessEnd, OutOfMemoryFailsFast) {
  test::TempDir dir;
  const auto finished = test::run_to_end(test::place_double(dir.path(), "out-of-memory.exe"));
  // The helper asks for 1 << 62 bytes, the number printed here.
  EXPECT_EQ(finished.err, "memory allocation of 4611686018427387904 bytes failed\n");
  // What the system reports for every fail-fast request, whatever its code.
  EXPECT_EQ(finished.exit_code, 0xC0000409u);
}

TEST(ProcessEnd, FatalEndFlushesAndExits101) {
  test::TempDir dir;
  const auto finished = test::run_to_end(test::place_double(dir.path(), "end-now.exe"));
  EXPECT_EQ(finished.exit_code, 101u);
  // Printed without a flush, so it arrives only if the end empties the C runtime's buffer.
  EXPECT_EQ(finished.out, "buffered");
}

}  // namespace
}  // namespace kestrova::platform
