#include "src/framework/gtk/rendering_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace framework::gtk {
namespace {

using Path = RenderingPath;
using Env = std::map<std::string, std::string>;

// The map is captured by copy, so the lookup stays valid after a temporary Env argument is gone. A
// missing name gives nullopt and a variable set to nothing gives an empty string, so the chooser
// sees the two differently.
EnvLookup lookup(const Env& env) {
  return [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// The application's own forcing variable.
const std::string FORCE = "APP_RENDERING";

const RenderNode GPU{"renderD128", true, "amdgpu"};
const RenderNode LOCKED_GPU{"renderD128", false, "i915"};
const RenderNode VIRTUAL{"renderD129", true, "vgem"};

TEST(RenderingPath, ChosenFromTheMachineUnlessForced) {
  struct Case {
    const char* what;
    Env env;
    std::vector<RenderNode> nodes;
    Path expected;
  };
  const Case cases[] = {
      {"no render node", {}, {}, Path::SharedMemory},
      {"a GPU", {}, {GPU}, Path::EngineDefault},
      {"a GPU we may not open", {}, {LOCKED_GPU}, Path::SharedMemory},
      {"only a virtual node", {}, {VIRTUAL}, Path::SharedMemory},
      {"a virtual node beside a GPU", {}, {VIRTUAL, GPU}, Path::EngineDefault},
      {"unknown driver still counts", {}, {{"renderD128", true, ""}}, Path::EngineDefault},
      {"Mesa told to draw in software",
       {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
       {GPU},
       Path::SharedMemory},
      {"software override switched off",
       {{"LIBGL_ALWAYS_SOFTWARE", "0"}},
       {GPU},
       Path::EngineDefault},
      {"gallium on llvmpipe", {{"GALLIUM_DRIVER", "llvmpipe"}}, {GPU}, Path::SharedMemory},
      {"loader on kms_swrast",
       {{"MESA_LOADER_DRIVER_OVERRIDE", "kms_swrast"}},
       {GPU},
       Path::SharedMemory},
      {"loader on a hardware driver",
       {{"MESA_LOADER_DRIVER_OVERRIDE", "radeonsi"}},
       {GPU},
       Path::EngineDefault},
      {"forced shared memory on a GPU", {{FORCE, "shared-memory"}}, {GPU}, Path::SharedMemory},
      {"forced default without a GPU", {{FORCE, "default"}}, {}, Path::EngineDefault},
      {"the engine's own switch is left to it",
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
       {},
       Path::EngineDefault},
      {"compositing off: no DMA-BUF at all",
       {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       {},
       Path::EngineDefault},
      {"empty means unset", {{FORCE, ""}}, {}, Path::SharedMemory},
  };
  for (const auto& c : cases) {
    const auto choice = choose_rendering_path(lookup(c.env), c.nodes, FORCE);
    EXPECT_EQ(choice.path, c.expected) << c.what;
    // No row may warn: each forcing value in the table is either a known one or empty.
    EXPECT_EQ(choice.warning, "") << c.what;
  }
}

TEST(RenderingPath, UnknownForcingValueIsNamedAndIgnored) {
  const auto choice = choose_rendering_path(lookup({{FORCE, "gpu"}}), {GPU}, FORCE);
  EXPECT_EQ(choice.path, Path::EngineDefault);
  EXPECT_NE(choice.warning.find("APP_RENDERING=gpu"), std::string::npos) << choice.warning;
  // The same bad value gives shared memory here and the engine default above, so only the node
  // list decided and "gpu" was not taken as a choice.
  EXPECT_EQ(choose_rendering_path(lookup({{FORCE, "gpu"}}), {}, FORCE).path, Path::SharedMemory);
  // Without a variable of its own the application cannot force anything.
  EXPECT_EQ(choose_rendering_path(lookup({{FORCE, "shared-memory"}}), {GPU}, "").path,
            Path::EngineDefault);
}

TEST(RenderingPath, FindsRenderNodesAndTheirDrivers) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time apart; the removal below clears a
  // tree left by an earlier run that had the same id.
  const fs::path root = fs::temp_directory_path() / ("rendering-path-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "dev/dri");
  for (const char* name : {"card0", "renderD128", "renderD129"})
    std::ofstream(root / "dev/dri" / name) << "";
  fs::create_directories(root / "drivers/vgem");
  fs::create_directories(root / "sys/renderD129/device");
  // Only renderD129 gets a driver link, and its driver is expected to be the last part of the
  // link's target, "vgem". renderD128 has no entry under sys, so its driver must come back empty
  // while the node is still listed.
  fs::create_symlink(root / "drivers/vgem", root / "sys/renderD129/device/driver");

  auto nodes = find_render_nodes((root / "dev/dri").string(), (root / "sys").string());
  // Nothing here relies on the order of the search result; sorting by name fixes what the indexes
  // below refer to.
  std::sort(nodes.begin(), nodes.end(),
            [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
  // card0 sits in the same directory but is no render node, so three files give two nodes.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].name, "renderD128");
  EXPECT_TRUE(nodes[0].accessible);
  EXPECT_EQ(nodes[0].driver, "");
  EXPECT_EQ(nodes[1].driver, "vgem");
  EXPECT_TRUE(find_render_nodes((root / "missing").string(), "/nonexistent").empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace framework::gtk
