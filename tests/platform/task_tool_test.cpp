// Finding the system's task tool, and starting a task with it.
#include "src/platform/task_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "src/platform/fd.h"
#include "tests/support/sidecar_fixtures.h"

namespace kestrova::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

class TaskToolSearch : public ::testing::Test {
 protected:
  std::string tool_in(const TempDir& dir, mode_t mode = 0755) {
    test::write_file(dir.file("systemctl"), "#!/bin/sh\n", mode);
    return dir.file("systemctl");
  }
  TempDir host, first, second;
};

TEST_F(TaskToolSearch, HostFolderFirstThenPathInOrder) {
  const auto in_first = tool_in(first);
  const auto in_second = tool_in(second);
  const std::string path = first.str() + ":" + second.str();
  EXPECT_EQ(find_task_tool(host.str(), path), in_first);
  EXPECT_EQ(find_task_tool(host.str(), second.str() + ":" + first.str()), in_second);
  const auto in_host = tool_in(host);
  EXPECT_EQ(find_task_tool(host.str(), path), in_host);
}

TEST_F(TaskToolSearch, NeverTheCurrentFolder) {
  tool_in(first);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(first.str());
  // Empty components and relative folders would all mean the current folder.
  for (const char* path : {"", ":", ".", "::.:", "relative/bin"}) {
    EXPECT_EQ(find_task_tool(second.str(), path), std::nullopt) << '"' << path << '"';
  }
  EXPECT_EQ(find_task_tool("", ""), std::nullopt);
  EXPECT_EQ(find_task_tool(".", ""), std::nullopt);
  std::filesystem::current_path(previous);
}

TEST_F(TaskToolSearch, SkipsWhatCannotRun) {
  tool_in(first, 0644);
  std::filesystem::create_directory(second.file("systemctl"));
  const auto usable = tool_in(host);
  EXPECT_EQ(find_task_tool("/nonexistent", first.str() + ":" + second.str()), std::nullopt);
  EXPECT_EQ(find_task_tool("/nonexistent", first.str() + ":" + host.str()), usable);
}

// Points the host's standard streams elsewhere for the length of a test: input from a pipe
// holding `input`, output and error into files.
class RedirectedStandardStreams {
 public:
  RedirectedStandardStreams(const std::string& input, const std::string& out_file,
                            const std::string& err_file) {
    for (int fd = 0; fd < 3; ++fd) saved_[fd].reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    UniqueFd reader(ends[0]);
    {
      UniqueFd writer(ends[1]);
      if (::write(writer.get(), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("short write");
    }
    UniqueFd out(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    UniqueFd err(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ::dup2(reader.get(), STDIN_FILENO);
    ::dup2(out.get(), STDOUT_FILENO);
    ::dup2(err.get(), STDERR_FILENO);
  }
  ~RedirectedStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) ::dup2(saved_[fd].get(), fd);
  }
  RedirectedStandardStreams(const RedirectedStandardStreams&) = delete;
  RedirectedStandardStreams& operator=(const RedirectedStandardStreams&) = delete;

 private:
  UniqueFd saved_[3];
};

// The tool gets its arguments and the host's own standard streams, and is collected once it
// ends.
TEST(TaskTool, StartsWithTheHostsStreamsAndLeavesNoZombie) {
  TempDir dir;
  test::write_file(dir.file("systemctl"),
                   "#!/bin/sh\n"
                   "echo $$ > '" +
                       dir.file("pid.tmp") +
                       "'\n"
                       "printf '%s|' \"$@\" > '" +
                       dir.file("args") +
                       "'\n"
                       "read line\n"
                       "echo \"read: $line\"\n"
                       "echo 'to the error stream' >&2\n"
                       "mv '" +
                       dir.file("pid.tmp") + "' '" + dir.file("pid") + "'\n",
                   0755);
  {
    RedirectedStandardStreams streams("typed\n", dir.file("out"), dir.file("err"));
    ASSERT_TRUE(start_task("KestrovaVPN", dir.str(), ""));
  }
  ASSERT_TRUE(test::eventually([&] { return test::read_file(dir.file("pid")).has_value(); }));
  EXPECT_EQ(test::read_file(dir.file("args")), "start|--no-block|KestrovaVPN.service|");
  EXPECT_EQ(test::read_file(dir.file("out")), "read: typed\n");
  EXPECT_EQ(test::read_file(dir.file("err")), "to the error stream\n");

  const pid_t pid = std::atoi(test::read_file(dir.file("pid"))->c_str());
  // WNOWAIT looks without collecting; ECHILD means someone collected it: the host's collector.
  EXPECT_TRUE(test::eventually([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
           errno == ECHILD;
  }));
}

TEST(TaskTool, MissingToolIsReported) {
  TempDir dir;
  EXPECT_FALSE(start_task("KestrovaVPN", dir.str(), ""));
}

}  // namespace
}  // namespace kestrova::platform
