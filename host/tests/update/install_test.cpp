#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/install.hpp"
#include "support.hpp"

namespace vexmoor::platform {
namespace {

using namespace vexmoor::update::testing;
namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::uint8_t> kNew = {0x7f, 'E', 'L', 'F', 'n', 'e', 'w'};

TEST(ReplaceExecutable, ReplacesTheFileInPlaceAndKeepsItExecutable) {
  for (const mode_t oldMode : {mode_t{0755}, mode_t{0700}, mode_t{0644}}) {
    SCOPED_TRACE(oldMode);
    TempDir dir;
    const std::string target = dir.file("vexmoor");
    writeText(target, "old build");
    chmod(target.c_str(), oldMode);
    struct stat before{};
    stat(target.c_str(), &before);

    std::string error;
    ASSERT_TRUE(replaceExecutable(kNew, target, &error)) << error;
    EXPECT_EQ(readBytes(target), kNew);
    struct stat after{};
    stat(target.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one, not rewritten in place";
    EXPECT_EQ(after.st_mode & 0777, oldMode | S_IXUSR);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vexmoor"});
  }
}

TEST(ReplaceExecutable, ARunningProgramKeepsItsOldImage) {
  // Renaming over the path leaves an open (or running) old file intact for whoever holds it.
  TempDir dir;
  const std::string target = dir.file("vexmoor");
  writeText(target, "old build");
  FILE* held = fopen(target.c_str(), "rb");
  ASSERT_NE(held, nullptr);
  std::string error;
  ASSERT_TRUE(replaceExecutable(kNew, target, &error)) << error;
  char buffer[16] = {};
  EXPECT_EQ(fread(buffer, 1, sizeof buffer, held), 9u);
  EXPECT_STREQ(buffer, "old build");
  fclose(held);
}

TEST(ReplaceExecutable, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  const std::string target = dir.file("vexmoor");
  writeText(target, "old build");
  // A file size limit makes the write of a larger asset fail half-way, as a full disk would. It
  // runs in a child process so the limit does not reach the rest of the tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool ok = replaceExecutable(std::vector<std::uint8_t>(64 * 1024, 0x41), target, &error);
    _exit(ok ? 1 : (error.find("cannot write the new executable") != std::string::npos ? 0 : 2));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: wrong reason";
  EXPECT_EQ(readText(target), "old build");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vexmoor"}) << "no partial file is left behind";
}

TEST(ReplaceExecutable, FailedRenameLeavesNothingBehind) {
  TempDir dir;
  const std::string target = dir.file("vexmoor");
  fs::create_directory(target);  // a directory cannot be replaced by a file
  writeText(target + "/keep", "x");
  std::string error;
  EXPECT_FALSE(replaceExecutable(kNew, target, &error));
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  EXPECT_EQ(readText(target + "/keep"), "x");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vexmoor"});
}

TEST(ReplaceExecutable, MissingFolderFails) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(replaceExecutable(kNew, dir.file("gone/vexmoor"), &error));
  EXPECT_NE(error.find("cannot create a file beside"), std::string::npos) << error;
}

}  // namespace
}  // namespace vexmoor::platform
