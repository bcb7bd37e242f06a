// The asset packer as the build runs it, on copies of a small page build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program. run_packer hands it to posix_spawn so the packer
// gets the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrova::test::read_bytes;
using kestrova::test::TempDir;
using kestrova::test::write_bytes;

// An exit code of -1 means the packer could not be started or did not exit normally, for instance
// because a signal killed it.
struct Run {
  int exit_code = -1;
  std::string output;  // the generated source
  std::string errors;  // what the packer wrote to stderr
};

std::string text_of(const fs::path& path) {
  const auto bytes = read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// Runs the packer to its end and returns its results as strings, so a later run in the same work
// folder cannot change an earlier Run.
Run run_packer(const TempDir& work, const std::string& mode, const fs::path& input) {
  const auto out = work.path() / "out.cpp";
  const auto err = work.path() / "stderr.txt";
  // Tests run the packer repeatedly in one work folder. Without this, a refused run would show the
  // source left by the run before it.
  fs::remove(out);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends stderr to a file, not a pipe, so nothing has to be drained while waitpid blocks, however
  // much the packer writes.
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = KESTROVA_ASSET_PACKER;
  std::vector<std::string> args = {program, mode, input.string(), out.string()};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay alive and unchanged until the
  // spawn. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Run run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (fs::exists(out)) run.output = text_of(out);
  run.errors = text_of(err);
  return run;
}

// Returns the first quoted hash, or an empty string if there is none. Its length is 53: 8
// characters for the opening quote and "sha256-", 44 for a 32-byte digest in base64, and 1 for the
// closing quote.
std::string hash_in(const std::string& source) {
  const auto at = source.find("'sha256-");
  return at == std::string::npos ? std::string() : source.substr(at, 53);
}

class PackerTest : public ::testing::Test {
 protected:
  // Each test gets its own copy of the fixture and may edit or delete files in it freely.
  void SetUp() override { fs::copy(KESTROVA_FIXTURE_DIST, dist, fs::copy_options::recursive); }

  TempDir work;
  // Built from work, so it must be declared after it. The packer's output and stderr files land
  // beside this folder, not in it, and so never become part of the input.
  fs::path dist = work.path() / "dist";
};

TEST_F(PackerTest, SameFolderGivesTheSameSourceAndTheBundlesHash) {
  const auto first = run_packer(work, "assets", dist);
  ASSERT_EQ(first.exit_code, 0) << first.errors;
  // The fixture bundle's digest, worked out independently of the packer.
  EXPECT_EQ(hash_in(first.output), "'sha256-RmWSCyKrOl4QRBHh5BVdcYY7gBMs1LLhbC6i9Cj9s48='");

  // A second copy made in another place, with its files created in another order.
  TempDir other;
  const auto copy = other.path() / "elsewhere";
  fs::create_directories(copy / "assets");
  for (const char* name :
       {"icon.png", "assets/index-XyZ789.css", "index.html", "assets/index-AbC123.js"})
    fs::copy_file(dist / name, copy / name);
  const auto second = run_packer(work, "assets", copy);
  ASSERT_EQ(second.exit_code, 0) << second.errors;
  // The whole source is compared, so neither the input folder's location nor the order in which
  // its files are listed may show in it.
  EXPECT_EQ(second.output, first.output);

  for (const char* key : {"\"/assets/index-AbC123.js\"", "\"/assets/index-XyZ789.css\"",
                          "\"/icon.png\"", "\"/index.html\""})
    EXPECT_NE(first.output.find(key), std::string::npos) << key;
}

TEST_F(PackerTest, HashFollowsTheBundleAndNothingElse) {
  const auto before = run_packer(work, "assets", dist);
  ASSERT_EQ(before.exit_code, 0) << before.errors;

  write_bytes(dist / "assets/index-XyZ789.css", "body { color: red; }\n");
  write_bytes(dist / "index.html", "<!doctype html><title>changed</title>\n");
  const auto other_files = run_packer(work, "assets", dist);
  ASSERT_EQ(other_files.exit_code, 0) << other_files.errors;
  // Shows that the edits did reach the output; otherwise equal hashes would prove nothing.
  EXPECT_NE(other_files.output, before.output);
  EXPECT_EQ(hash_in(other_files.output), hash_in(before.output));

  write_bytes(dist / "assets/index-AbC123.js", "console.log(2);\n");
  const auto new_bundle = run_packer(work, "assets", dist);
  ASSERT_EQ(new_bundle.exit_code, 0) << new_bundle.errors;
  EXPECT_NE(hash_in(new_bundle.output), hash_in(before.output));
  // An empty result would also differ from the earlier hash, so the length confirms that a full
  // one was found.
  EXPECT_EQ(hash_in(new_bundle.output).size(), 53u);
}

// Each case first undoes the previous damage where needed, so the packer meets one fault at a
// time: two scripts, no script, no index page, no folder.
TEST_F(PackerTest, RefusesAPageBuildWithoutExactlyOneBundleOrWithoutIndex) {
  fs::copy_file(dist / "assets/index-AbC123.js", dist / "assets/vendor-Q1w2E3.js");
  auto two = run_packer(work, "assets", dist);
  EXPECT_NE(two.exit_code, 0);
  EXPECT_NE(two.errors.find("exactly one script bundle"), std::string::npos) << two.errors;
  EXPECT_NE(two.errors.find("/assets/vendor-Q1w2E3.js"), std::string::npos) << two.errors;
  EXPECT_TRUE(two.output.empty());

  fs::remove(dist / "assets/vendor-Q1w2E3.js");
  fs::remove(dist / "assets/index-AbC123.js");
  auto none = run_packer(work, "assets", dist);
  EXPECT_NE(none.exit_code, 0);
  EXPECT_NE(none.errors.find("found 0"), std::string::npos) << none.errors;

  write_bytes(dist / "assets/index-AbC123.js", "x\n");
  fs::remove(dist / "index.html");
  auto no_index = run_packer(work, "assets", dist);
  EXPECT_NE(no_index.exit_code, 0);
  EXPECT_NE(no_index.errors.find("index.html"), std::string::npos) << no_index.errors;

  auto missing = run_packer(work, "assets", work.path() / "no-such-dist");
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.errors.find("not found"), std::string::npos) << missing.errors;
}

TEST_F(PackerTest, IconModeRefusesAFileWhoseFirstImageIsNot32PixelPng) {
  const auto good = run_packer(work, "icon", fs::path(KESTROVA_SOURCE_DIR) / "icons/icon.ico");
  ASSERT_EQ(good.exit_code, 0) << good.errors;
  EXPECT_NE(good.output.find("WINDOW_ICON_RGBA[4096]"), std::string::npos);

  // An icon file whose first image is the 16-pixel one.
  auto ico = read_bytes(fs::path(KESTROVA_SOURCE_DIR) / "icons/icon.ico");
  // An icon file has a 6-byte header followed by 16-byte directory entries, so this swaps entry
  // one (bytes 6 to 21) with entry two (22 to 37). Each entry carries the offset of its image, so
  // the image data can stay where it is.
  std::swap_ranges(ico.begin() + 6, ico.begin() + 22, ico.begin() + 22);
  write_bytes(work.path() / "reordered.ico", std::string(ico.begin(), ico.end()));
  const auto reordered = run_packer(work, "icon", work.path() / "reordered.ico");
  EXPECT_NE(reordered.exit_code, 0);
  EXPECT_NE(reordered.errors.find("32x32"), std::string::npos) << reordered.errors;

  write_bytes(work.path() / "not.ico", "not an icon");
  EXPECT_NE(run_packer(work, "icon", work.path() / "not.ico").exit_code, 0);
}

}  // namespace
