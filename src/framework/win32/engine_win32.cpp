// The Win32 engine: native windows of our own, the taskbar overlay through the shell's taskbar
// list, and a message loop that ends when the core says the last window is gone. The web view
// is not built: its SDK is not available to this build, so each window carries a stand-in that
// shows no page and answers no page call. Every window and shell type stays in this folder.
#include <windows.h>
// The shell's interfaces need windows.h first.
#include <shobjidl.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/base/unique_handle.h"
#include "src/framework/engine.h"

namespace framework {

namespace {

using IconHandle = base::UniqueHandle<HICON, &::DestroyIcon>;

void release_com(IUnknown* object) { object->Release(); }
using TaskbarListHandle = base::UniqueHandle<ITaskbarList3*, &release_com>;

constexpr wchar_t WINDOW_CLASS[] = L"webapp.window";
constexpr wchar_t TASK_WINDOW_CLASS[] = L"webapp.tasks";
// Posted to the task window whenever a task is queued; the queue, not the message, holds it.
constexpr UINT WM_RUN_TASKS = WM_APP + 1;

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string hresult_text(HRESULT result) {
  char buffer[16];
  ::wsprintfA(buffer, "0x%08lX", static_cast<unsigned long>(result));
  return buffer;
}

// An icon from straight RGBA rows, top to bottom; icons take their alpha unpremultiplied.
IconHandle icon_from_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(width);
  header.bV5Height = -static_cast<LONG>(height);  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!colour) return IconHandle();
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
    out[i * 4 + 0] = rgba[i * 4 + 2];
    out[i * 4 + 1] = rgba[i * 4 + 1];
    out[i * 4 + 2] = rgba[i * 4 + 0];
    out[i * 4 + 3] = rgba[i * 4 + 3];
  }
  // The colour's alpha decides; the mask only has to be there, all clear.
  const std::vector<std::uint8_t> clear(((width + 15) / 16) * 2 * height, 0);
  HBITMAP mask =
      ::CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, clear.data());
  ICONINFO info{TRUE, 0, 0, mask, colour};
  IconHandle icon(::CreateIconIndirect(&info));
  ::DeleteObject(mask);
  ::DeleteObject(colour);
  return icon;
}

IconHandle icon_of(const std::optional<IconImage>& image) {
  if (!image || image->rgba.size() != std::size_t(image->width) * image->height * 4)
    return IconHandle();
  return icon_from_rgba(image->rgba.data(), image->width, image->height);
}

// Where the web view would be: it keeps what the page would have been given and does nothing
// with it. No page is shown, so no page ever sends a message, and scripts meant for the page
// reach nobody.
class StandInWebView {
 public:
  StandInWebView(std::string address, PageSetup setup)
      : address_(std::move(address)), setup_(std::move(setup)) {}
  void evaluate_script(const std::string&) {}
  void show_developer_tools() {}

 private:
  std::string address_;
  PageSetup setup_;
};

class Win32Engine;

struct WindowParts {
  Win32Engine* engine = nullptr;
  std::string label;
  HWND window = nullptr;
  IconHandle icon;
  std::unique_ptr<StandInWebView> view;
};

DWORD window_style(const WindowDefinition& def) {
  DWORD style = def.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
  if (def.resizable) style |= WS_THICKFRAME;
  if (def.resizable && def.maximizable) style |= WS_MAXIMIZEBOX;
  if (def.minimizable) style |= WS_MINIMIZEBOX;
  return style;
}

class Win32Engine final : public Engine {
 public:
  ~Win32Engine() override {
    taskbar_.reset();
    if (com_started_) ::CoUninitialize();
  }

  Status start(EngineHost& host, const EngineStart& start) override {
    host_ = &host;
    scheme_ = start.page.scheme;
    // The taskbar list is a COM object of the shell's, called from this thread only.
    com_started_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Engine::window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = WINDOW_CLASS;
    WNDCLASSEXW task_class{};
    task_class.cbSize = sizeof task_class;
    task_class.lpfnWndProc = &Win32Engine::task_procedure;
    task_class.hInstance = instance;
    task_class.lpszClassName = TASK_WINDOW_CLASS;
    if (!::RegisterClassExW(&window_class) || !::RegisterClassExW(&task_class))
      return fail(
          Error{"cannot register the window classes: error " + std::to_string(::GetLastError())});
    // Posted tasks go through a message-only window: thread messages would be lost while a
    // window is being moved or sized, which runs a loop of the system's own.
    task_window_ = ::CreateWindowExW(0, TASK_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, instance, this);
    if (!task_window_)
      return fail(
          Error{"cannot create the task window: error " + std::to_string(::GetLastError())});
    return {};
  }

  // WebView2 serves a custom host under plain http; the view here would do the same.
  ParsedUrl page_origin() const override {
    return ParsedUrl{"http", scheme_ + ".localhost", {}, "/"};
  }

  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    ::PostMessageW(task_window_, WM_RUN_TASKS, 0, 0);
  }

  Status create_window(const WindowDefinition& def, const std::optional<IconImage>& icon,
                       const PageSetup& setup) override {
    if (windows_.count(def.label))
      return fail(Error{"a window labelled " + def.label + " already exists"});
    auto parts = std::make_unique<WindowParts>();
    parts->engine = this;
    parts->label = def.label;
    std::string url = def.url;
    while (!url.empty() && url.front() == '/') url.erase(0, 1);
    parts->view =
        std::make_unique<StandInWebView>("http://" + page_origin().host + "/" + url, setup);

    // The definition's size is the content's; the frame comes on top of it.
    const DWORD style = window_style(def);
    RECT frame{0, 0, static_cast<LONG>(def.width), static_cast<LONG>(def.height)};
    ::AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int x = def.x ? static_cast<int>(*def.x) : CW_USEDEFAULT;
    const int y = def.y ? static_cast<int>(*def.y) : CW_USEDEFAULT;
    const DWORD extended = def.always_on_top ? WS_EX_TOPMOST : 0;
    WindowParts* raw = parts.get();
    windows_.emplace(def.label, std::move(parts));
    HWND window = ::CreateWindowExW(extended, WINDOW_CLASS, widen(def.title).c_str(), style, x, y,
                                    frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), raw);
    if (!window) {
      windows_.erase(def.label);
      return fail(Error{"cannot create window " + def.label + ": error " +
                        std::to_string(::GetLastError())});
    }
    if (!def.closable) ::EnableMenuItem(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_GRAYED);
    raw->icon = icon_of(icon);
    if (raw->icon) {
      ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(raw->icon.get()));
      ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(raw->icon.get()));
    }
    if (def.center) center(window);
    if (def.visible) {
      ::ShowWindow(window, def.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
      ::UpdateWindow(window);
      if (def.focus) ::SetForegroundWindow(window);
    }
    return {};
  }

  void evaluate_script(const std::string& label, const std::string& script) override {
    if (auto* parts = find(label); parts && parts->view) parts->view->evaluate_script(script);
  }

  void show_inspector(const std::string& label) override {
    if (auto* parts = find(label); parts && parts->view) parts->view->show_developer_tools();
  }

  Status set_overlay_icon(const std::string& label,
                          const std::optional<RgbaImage>& badge) override {
    auto* parts = find(label);
    if (!parts || !parts->window) return fail(Error{"no window labelled " + label});
    if (!taskbar_) {
      ITaskbarList3* list = nullptr;
      HRESULT made = ::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITaskbarList3, reinterpret_cast<void**>(&list));
      if (FAILED(made)) return fail(Error{"the taskbar cannot be reached: " + hresult_text(made)});
      TaskbarListHandle owned(list);
      if (HRESULT ready = owned.get()->HrInit(); FAILED(ready))
        return fail(Error{"the taskbar cannot be reached: " + hresult_text(ready)});
      taskbar_ = std::move(owned);
    }
    IconHandle icon;
    if (badge) {
      if (badge->rgba.size() != std::size_t(badge->width) * badge->height * 4)
        return fail(Error{"the badge's pixels do not fit its size"});
      icon = icon_from_rgba(badge->rgba.data(), badge->width, badge->height);
      if (!icon) return fail(Error{"the badge could not be made into an icon"});
    }
    // The taskbar keeps a copy of its own, so ours goes when this returns.
    const HRESULT set = taskbar_.get()->SetOverlayIcon(parts->window, icon.get(), nullptr);
    if (FAILED(set)) return fail(Error{"the taskbar refused the overlay: " + hresult_text(set)});
    return {};
  }

  void run() override {
    if (quit_requested_) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  // Called on the main thread, from inside the loop (a window's destruction) or before it.
  void quit() override {
    quit_requested_ = true;
    ::PostQuitMessage(0);
  }

 private:
  WindowParts* find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  static void center(HWND window) {
    RECT frame, work;
    ::GetWindowRect(window, &frame);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;
    ::SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void run_tasks() {
    std::deque<std::function<void()>> due;
    {
      std::lock_guard lock(tasks_mutex_);
      due.swap(tasks_);
    }
    for (auto& task : due) task();
  }

  static LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_RUN_TASKS) {
      reinterpret_cast<Win32Engine*>(::GetWindowLongPtrW(window, GWLP_USERDATA))->run_tasks();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* parts =
          static_cast<WindowParts*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      parts->window = window;
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(parts));
      return ::DefWindowProcW(window, message, wparam, lparam);
    }
    auto* parts = reinterpret_cast<WindowParts*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!parts) return ::DefWindowProcW(window, message, wparam, lparam);
    EngineHost& host = *parts->engine->host_;
    switch (message) {
      case WM_CLOSE:
        // Reported, then the system's default: the window is destroyed.
        host.handle_window_event(parts->label, WindowEventKind::CloseRequested);
        break;
      case WM_ACTIVATE:
        host.handle_window_event(parts->label, LOWORD(wparam) == WA_INACTIVE
                                                   ? WindowEventKind::Unfocused
                                                   : WindowEventKind::Focused);
        break;
      case WM_DESTROY: {
        // The record stays until the process ends: messages still under way may point at it.
        parts->view.reset();
        const std::string label = parts->label;
        host.handle_window_event(label, WindowEventKind::Destroyed);
        return 0;
      }
      case WM_NCDESTROY:
        parts->window = nullptr;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
      default:
        break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  EngineHost* host_ = nullptr;
  std::string scheme_;
  bool com_started_ = false;
  bool quit_requested_ = false;
  HWND task_window_ = nullptr;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::string, std::unique_ptr<WindowParts>> windows_;
  TaskbarListHandle taskbar_;
};

}  // namespace

// Web storage would live in `storage` and the system has one rendering path: the stand-in
// needs neither.
std::unique_ptr<Engine> make_platform_engine(StorageFolders, std::string) {
  return std::make_unique<Win32Engine>();
}

}  // namespace framework
