// What the Windows tests read back from a window: its title, its frame's functions, the size of
// its content and the pixels of its icon.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::test {

inline std::wstring window_title(HWND window) {
  wchar_t title[256];
  const int n = ::GetWindowTextW(window, title, 256);
  return std::wstring(title, static_cast<std::size_t>(n > 0 ? n : 0));
}

inline SIZE client_size(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

// The icon's colour image as straight RGBA rows, top to bottom, or nothing without one.
inline std::optional<std::vector<std::uint8_t>> icon_rgba(HICON icon) {
  ICONINFO info{};
  if (!icon || !::GetIconInfo(icon, &info)) return std::nullopt;
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(std::size_t(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight),
                               pixels.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  if (rows != bitmap.bmHeight) return std::nullopt;
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

inline HICON window_icon(HWND window, WPARAM which) {
  DWORD_PTR icon = 0;
  ::SendMessageTimeoutW(window, WM_GETICON, which, 0, SMTO_ABORTIFHUNG, 2000, &icon);
  return reinterpret_cast<HICON>(icon);
}

}  // namespace kestrova::test
