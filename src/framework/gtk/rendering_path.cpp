#include "src/framework/gtk/rendering_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace framework::gtk {

namespace {

// The engine's own switch to its shared-memory path.
constexpr const char* ENGINE_SHM_VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Kernel drivers that hand out render nodes without any hardware to draw with.
constexpr std::array SOFTWARE_KERNEL_DRIVERS{std::string_view("vgem")};

// Mesa names for its software rasterisers, as the driver overrides take them.
constexpr std::array SOFTWARE_GL_DRIVERS{std::string_view("llvmpipe"), std::string_view("softpipe"),
                                         std::string_view("swrast"), std::string_view("kms_swrast"),
                                         std::string_view("swr")};

bool set_and_true(const std::optional<std::string>& value) {
  return value && !value->empty() && *value != "0" && *value != "false";
}

bool names_software_driver(const std::optional<std::string>& value) {
  return value && std::find(SOFTWARE_GL_DRIVERS.begin(), SOFTWARE_GL_DRIVERS.end(), *value) !=
                      SOFTWARE_GL_DRIVERS.end();
}

// GL is drawn in software whatever the hardware when Mesa is told to.
bool software_gl_forced(const EnvLookup& env) {
  return set_and_true(env("LIBGL_ALWAYS_SOFTWARE")) ||
         names_software_driver(env("GALLIUM_DRIVER")) ||
         names_software_driver(env("MESA_LOADER_DRIVER_OVERRIDE"));
}

bool usable_gpu(const EnvLookup& env, const std::vector<RenderNode>& nodes) {
  if (software_gl_forced(env)) return false;
  return std::any_of(nodes.begin(), nodes.end(), [](const RenderNode& node) {
    return node.accessible &&
           std::find(SOFTWARE_KERNEL_DRIVERS.begin(), SOFTWARE_KERNEL_DRIVERS.end(), node.driver) ==
               SOFTWARE_KERNEL_DRIVERS.end();
  });
}

}  // namespace

RenderingChoice choose_rendering_path(const EnvLookup& env, const std::vector<RenderNode>& nodes,
                                      const std::string& forcing_variable) {
  std::string warning;
  const auto forced = forcing_variable.empty() ? std::nullopt : env(forcing_variable.c_str());
  if (forced && *forced == "shared-memory") return {RenderingPath::SharedMemory, {}};
  if (forced && *forced == "default") return {RenderingPath::EngineDefault, {}};
  if (forced && !forced->empty())
    warning = forcing_variable + "=" + *forced +
              " is neither \"shared-memory\" nor \"default\"; choosing from the machine";
  // Whoever set the engine's own switches has chosen already.
  if (env(ENGINE_SHM_VARIABLE) || env("WEBKIT_DISABLE_COMPOSITING_MODE"))
    return {RenderingPath::EngineDefault, warning};
  if (usable_gpu(env, nodes)) return {RenderingPath::EngineDefault, warning};
  return {RenderingPath::SharedMemory, warning};
}

std::vector<RenderNode> find_render_nodes(const std::string& dev_dri, const std::string& sys_drm) {
  namespace fs = std::filesystem;
  std::vector<RenderNode> nodes;
  std::error_code ec;
  for (fs::directory_iterator it(dev_dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("renderD")) continue;
    // Opening is the only honest test: groups, ACLs and sandboxes all decide it.
    const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    const bool accessible = fd >= 0;
    if (fd >= 0) ::close(fd);
    std::error_code link_error;
    const auto driver =
        fs::read_symlink(fs::path(sys_drm) / name / "device" / "driver", link_error);
    nodes.push_back({name, accessible, link_error ? std::string() : driver.filename().string()});
  }
  return nodes;
}

void apply_rendering_path(const std::string& forcing_variable) {
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  const auto choice = choose_rendering_path(env, find_render_nodes(), forcing_variable);
  if (!choice.warning.empty()) std::fprintf(stderr, "%s\n", choice.warning.c_str());
  if (choice.path == RenderingPath::SharedMemory) ::setenv(ENGINE_SHM_VARIABLE, "1", 1);
}

}  // namespace framework::gtk
