// The Win32 engine on its own: a window from its definition, the taskbar overlay, posted tasks
// and the close of the window as the system reports it.
#include "src/framework/engine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/functional/windows/window_checks.h"

namespace framework {
namespace {

class RecordingHost final : public EngineHost {
 public:
  void handle_page_message(const std::string&, const std::string&, const std::string&,
                           std::function<void(std::string)>) override {
    ++page_messages;
  }
  void handle_window_event(const std::string& label, WindowEventKind kind) override {
    if (kind == WindowEventKind::Focused || kind == WindowEventKind::Unfocused) return;
    events.emplace_back(label, kind);
    if (kind == WindowEventKind::Destroyed) engine->quit();
  }
  std::optional<ServedAsset> serve_asset(std::string_view) const override { return std::nullopt; }

  Engine* engine = nullptr;
  int page_messages = 0;
  std::vector<std::pair<std::string, WindowEventKind>> events;
};

// A pattern in which every pixel differs and alpha runs through its whole range.
std::vector<std::uint8_t> pattern(std::uint32_t size) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x)
      rgba.insert(rgba.end(), {std::uint8_t(x * 8), std::uint8_t(y * 8), std::uint8_t(x ^ y),
                               std::uint8_t((x + y * size) % 256)});
  return rgba;
}

TEST(Win32Engine, WindowFromItsDefinitionOverlayAndClose) {
  auto engine = make_platform_engine({}, {});
  RecordingHost host;
  host.engine = engine.get();
  ASSERT_TRUE(engine->start(host, EngineStart{"test", PageNames{}, ToolkitLook{}}).has_value());
  EXPECT_EQ(engine->page_origin().scheme, "http");
  EXPECT_EQ(engine->page_origin().host, "webapp.localhost");

  WindowDefinition definition;
  definition.width = 480;
  definition.height = 680;
  definition.resizable = false;
  definition.maximizable = false;
  definition.title =
      "Kestrova Pr\xc3\xbc"
      "fung";
  const auto pixels = pattern(32);
  const IconImage icon{pixels, 32, 32};
  ASSERT_TRUE(
      engine->create_window(definition, icon, PageSetup{"", engine->page_origin()}).has_value());
  EXPECT_FALSE(engine->create_window(definition, icon, PageSetup{}).has_value());

  HWND window = ::FindWindowW(L"webapp.window", nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(kestrova::test::window_title(window),
            L"Kestrova Pr\u00fc"
            L"fung");
  const auto style = ::GetWindowLongW(window, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(::IsWindowVisible(window));
  const SIZE size = kestrova::test::client_size(window);
  EXPECT_EQ(size.cx, 480);
  EXPECT_EQ(size.cy, 680);
  for (WPARAM which : {ICON_BIG, ICON_SMALL})
    EXPECT_EQ(kestrova::test::icon_rgba(kestrova::test::window_icon(window, which)), pixels);

  // Wine's taskbar may only accept the overlay; it must accept it, with and without a badge.
  const RgbaImage badge{pattern(32), 32, 32};
  EXPECT_TRUE(engine->set_overlay_icon("main", badge).has_value());
  EXPECT_TRUE(engine->set_overlay_icon("main", std::nullopt).has_value());
  EXPECT_FALSE(engine->set_overlay_icon("other", badge).has_value());
  EXPECT_FALSE(engine->set_overlay_icon("main", RgbaImage{{1, 2, 3}, 32, 32}).has_value());

  // The stand-in takes scripts and developer tools without a page, and no page calls in.
  engine->evaluate_script("main", "window.anything()");
  engine->show_inspector("main");

  // A task posted from another thread runs on this one, inside the loop; closing the window as
  // its frame's close button does ends the loop through the host.
  DWORD ran_on = 0;
  std::thread([&] {
    engine->post([&] {
      ran_on = ::GetCurrentThreadId();
      ::PostMessageW(window, WM_CLOSE, 0, 0);
    });
  }).join();
  // Should the host never be told, the loop would not end: a timer of the test's own ends it.
  ::SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(1); });
  engine->run();
  EXPECT_EQ(ran_on, ::GetCurrentThreadId());
  using Kind = WindowEventKind;
  const std::vector<std::pair<std::string, Kind>> expected = {{"main", Kind::CloseRequested},
                                                              {"main", Kind::Destroyed}};
  EXPECT_EQ(host.events, expected);
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(host.page_messages, 0);
}

}  // namespace
}  // namespace framework
