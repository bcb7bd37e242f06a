// Owning handle wrappers and UTF-8/UTF-16 conversion for the *_windows.cpp files. The shared
// interfaces speak UTF-8 and never show a HANDLE.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "src/base/unique_handle.h"

namespace kestrova::platform {

// Some calls answer null on failure, others INVALID_HANDLE_VALUE; neither is a handle. Null is
// the owner's "none", and a call of the other kind has its answer turned to null before it is
// kept (see process_windows.cpp); should one slip through, it is never closed.
inline void close_handle(HANDLE handle) {
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}
using UniqueHandle = base::UniqueHandle<HANDLE, &close_handle, nullptr>;

inline std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

// Invalid sequences become U+FFFD either way; the texts converted here are paths and arguments
// the host made itself.
inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
  return wide;
}

inline std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int count =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
  return text;
}

}  // namespace kestrova::platform
