// Where the running program lives, and this system's path rules.
#include "src/platform/exe_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/sidecar_fixtures.h"

namespace kestrova::platform {
namespace {

using namespace std::chrono_literals;

TEST(ExePath, IsTheRunningProgram) {
  auto path = current_exe_path();
  ASSERT_TRUE(path.has_value());
  const auto& text = path.value();
  EXPECT_EQ(text.front(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(text, "/proc/self/exe"));
}

TEST(ExePath, FolderPartAndJoin) {
  struct Case {
    const char* path;
    std::optional<std::string> dir;
  } cases[] = {
      {"/opt/kestrova/kestrova", "/opt/kestrova"},
      {"/kestrova", "/"},
      {"//kestrova", "/"},
      {"/opt//kestrova", "/opt"},
      {"kestrova", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parent_dir(c.path), c.dir) << c.path;

  EXPECT_EQ(join_path("/opt/kestrova", "x"), "/opt/kestrova/x");
  EXPECT_EQ(join_path("/", "x"), "/x");
  EXPECT_EQ(join_path("/opt/", "x"), "/opt/x");
}

}  // namespace
}  // namespace kestrova::platform
