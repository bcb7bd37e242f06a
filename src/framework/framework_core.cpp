#include "src/framework/framework_core.h"

#include <array>
#include <cstdlib>

#include "src/framework/plugins.h"
#include "src/framework/random_bytes.h"

namespace framework {

Result<std::string> random_bridge_key() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = fill_random(bytes); !filled) return fail(std::move(filled).error());
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (const auto byte : bytes) {
    hex += DIGITS[byte >> 4];
    hex += DIGITS[byte & 0x0f];
  }
  return hex;
}

FrameworkCore::FrameworkCore(FrameworkParts parts, AppContext context, std::string bridge_key)
    : engine_(std::move(parts.engine)),
      context_(std::move(context)),
      gate_(std::move(context_.authority)),
      command_handler_(std::move(parts.command_handler)),
      startup_hook_(std::move(parts.startup_hook)),
      window_hooks_(std::move(parts.window_hooks)),
      fatal_hook_(std::move(parts.fatal_hook)),
      bridge_key_(std::move(bridge_key)) {
  plugins_.emplace("event", make_event_plugin());
  plugins_.emplace("image", make_image_plugin());
  plugins_.emplace("window", make_window_plugin());
  for (auto& plugin : parts.plugins) {
    auto name = plugin->name();
    plugins_.insert_or_assign(std::move(name), std::move(plugin));
  }
}

FrameworkCore::~FrameworkCore() = default;

bool FrameworkCore::post(std::function<void()> task) {
  if (quitting_) return false;
  engine_->post(std::move(task));
  return true;
}

std::optional<ServedAsset> FrameworkCore::serve_asset(std::string_view path) const {
  if (!context_.assets) return std::nullopt;
  return serve_page_asset(*context_.assets, path);
}

void FrameworkCore::fail(const std::string& message) const {
  if (fatal_hook_) fatal_hook_(message);
  std::abort();
}

}  // namespace framework
