// Which of the engine's rendering paths the web views use. The engine renders through DMA-BUF
// buffers by default; without a usable GPU those buffers are drawn by a software GL driver,
// which makes the first paint several times slower and costs dozens of threads and tens of MiB
// per process. Its shared-memory path draws the same page without GL, so that is the one we
// take when no usable GPU is there. The engine reads its own setting when the first web view is
// made, so the choice must be applied before that.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace framework::gtk {

// EngineDefault leaves the engine to its own choice and its own variables.
enum class RenderingPath { EngineDefault, SharedMemory };

struct RenderNode {
  std::string name;    // renderD128, ...
  bool accessible;     // opens for reading and writing
  std::string driver;  // the kernel driver behind it, "" when unknown
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

struct RenderingChoice {
  RenderingPath path;
  std::string warning;  // for stderr; empty when all was understood
};

// Decides from the environment and the machine's render nodes; touches nothing. The variable
// named `forcing_variable` (the application's; none when empty) set to "shared-memory" or
// "default" forces either path; unset or empty, the machine decides.
RenderingChoice choose_rendering_path(const EnvLookup& env, const std::vector<RenderNode>& nodes,
                                      const std::string& forcing_variable);

// The render nodes under `dev_dri` with their drivers read from `sys_drm`.
std::vector<RenderNode> find_render_nodes(const std::string& dev_dri = "/dev/dri",
                                          const std::string& sys_drm = "/sys/class/drm");

// Looks at this machine and sets the engine up accordingly. Call before the first web view is
// created and while no other thread reads the environment.
void apply_rendering_path(const std::string& forcing_variable);

}  // namespace framework::gtk
