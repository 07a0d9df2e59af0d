/*
 * Checks how a downloaded program takes the place of the installed one, using real files in
 * temporary folders. `isRunnableLike` compares an asset's ELF header with that of a program known
 * to run here, and `canReplace` probes the target's folder. `replaceExecutable` writes a new file
 * beside the target and renames it over the old one, so a failure at either step must leave the
 * old file whole and no partial file behind. `removeStaleUpdateFiles` clears what an interrupted
 * replacement left. Most tests therefore compare the folder's full listing as well as the result.
 */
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

// Directory iteration has no defined order, so the names are sorted to be comparable with a fixed
// list.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Far too short for a real program, which is enough here: `replaceExecutable` installs the bytes
// it is given, and judging them is left to `isRunnableLike`.
const std::vector<std::uint8_t> kNew = {0x7f, 'E', 'L', 'F', 'n', 'e', 'w'};

// A verified asset as the update hands it over: a file in a folder of its own.
struct AssetFile {
  // Members are initialised in the order they are declared, before this body runs, so `dir` must
  // stay above `path`. An `AssetFile` made inside a call lives until the whole expression ends, so
  // its file is there throughout the replacement.
  explicit AssetFile(const std::vector<std::uint8_t>& bytes) { writeBytes(path, bytes); }
  TempDir dir;
  std::string path = dir.file("asset");
};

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
    ASSERT_TRUE(replaceExecutable(AssetFile(kNew).path, target, &error)) << error;
    EXPECT_EQ(readBytes(target), kNew);
    struct stat after{};
    stat(target.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one, not rewritten in place";
    // The old permissions carry over and the owner's execute bit is added: 0644 becomes 0744,
    // while 0755 and 0700 stay as they are.
    EXPECT_EQ(after.st_mode & 0777, oldMode | S_IXUSR);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vexmoor"});
  }
}

TEST(ReplaceExecutable, ARunningProgramKeepsItsOldImage) {
  // Renaming over the path leaves an open (or running) old file intact for whoever holds it.
  TempDir dir;
  const std::string target = dir.file("vexmoor");
  writeText(target, "old build");
  // The open handle stays tied to the old file's inode, whatever the path names later.
  FILE* held = fopen(target.c_str(), "rb");
  ASSERT_NE(held, nullptr);
  std::string error;
  ASSERT_TRUE(replaceExecutable(AssetFile(kNew).path, target, &error)) << error;
  // Zero-filled and longer than the nine bytes read, so the text is terminated for the string
  // comparison.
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
  const AssetFile large(std::vector<std::uint8_t>(64 * 1024, 0x41));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
    // the write fail with an error that `replaceExecutable` can report.
    signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes against an asset of 65536, so the failure comes after part of the file may have
    // been written.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool ok = replaceExecutable(large.path, target, &error);
    // A failed expectation in the child would not reach the parent, so the outcome travels as the
    // exit code. `_exit` skips the exit handlers and destructors that the child inherited as
    // copies from the parent.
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
  // The new file is complete by the time the rename fails, so it has to be removed again; the
  // listing below would show it.
  EXPECT_FALSE(replaceExecutable(AssetFile(kNew).path, target, &error));
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  EXPECT_EQ(readText(target + "/keep"), "x");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vexmoor"});
}

TEST(ReplaceExecutable, MissingFolderFails) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(replaceExecutable(AssetFile(kNew).path, dir.file("gone/vexmoor"), &error));
  EXPECT_NE(error.find("cannot create a file beside"), std::string::npos) << error;
}

TEST(RunnableCheck, OnlyAProgramForThisMachinePasses) {
  // The reference is this test program itself: what the machine that runs it can run.
  const std::vector<std::uint8_t> own = readBytes("/proc/self/exe");
  // An ELF header for a 64-bit program is 64 bytes long, and the reference needs no more than
  // that.
  const std::span<const std::uint8_t> reference(own.data(), 64);
  // Copies the first 4096 bytes of this program and overwrites some from offset `at`, so that each
  // case differs from a runnable file in one header field. Offset 4 is the class, 5 the byte
  // order, 7 the ABI, 16 the file type and 18 the machine.
  auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(own.begin(), own.begin() + 4096);
    std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(at));
    return copy;
  };
  // Picks a machine type that differs from the one running the test, so the case holds on either
  // architecture.
  const std::uint8_t otherMachine = own[18] == 62 ? 183 : 62;  // AArch64 on x86-64, else x86-64
  const struct {
    const char* name;
    std::vector<std::uint8_t> asset;
    const char* reason;  // empty: runnable
  } cases[] = {
      {"this very program", own, ""},
      {"a position-dependent executable", patched(16, {2, 0}), ""},
      {"a GNU/Linux ABI mark", patched(7, {3}), ""},
      {"another machine", patched(18, {otherMachine, 0}), "built for machine type"},
      {"32-bit", patched(4, {1}), "32-bit program"},
      {"big-endian", patched(5, {2}), "other byte order"},
      {"another operating system", patched(7, {9}), "other operating system ABI"},
      {"an object file", patched(16, {1, 0}), "not an executable"},
      {"a core dump", patched(16, {4, 0}), "not an executable"},
      {"a shell script", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, "not an ELF file"},
      {"a Windows installer", {'M', 'Z', 0x90, 0, 3, 0, 0, 0}, "not an ELF file"},
      {"a bare ELF magic", {0x7f, 'E', 'L', 'F'}, "truncated ELF header"},
      {"nothing", {}, "not an ELF file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const bool ok = isRunnableLike(c.asset, reference, &error);
    // The empty reason doubles as the expected verdict, so a row cannot state one and mean the
    // other.
    EXPECT_EQ(ok, std::string(c.reason).empty()) << error;
    if (!ok) {
      EXPECT_NE(error.find("not a program for this machine"), std::string::npos) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

TEST(ReplaceCheck, AFolderThatTakesNoNewFileIsFoundBeforeDownloading) {
  TempDir dir;
  const std::string target = dir.file("vexmoor");
  writeText(target, "old build");
  std::string error;
  EXPECT_TRUE(canReplace(target, &error)) << error;
  // The probe really creates a file beside the target, as the installation will, and must not
  // leave it there.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"vexmoor"}) << "the probe is removed";

  writeText(dir.file("file"), "");
  EXPECT_FALSE(canReplace(dir.file("file/vexmoor"), &error));  // the folder is a file
  EXPECT_NE(error.find("cannot write beside"), std::string::npos) << error;
  if (geteuid() != 0) {  // root writes anywhere: the folder's mode only stops other users
    chmod(dir.path().c_str(), 0555);
    EXPECT_FALSE(canReplace(target, &error));
    // Write permission is given back so that the folder's contents can be deleted afterwards.
    chmod(dir.path().c_str(), 0755);
  }
}

TEST(StaleUpdateFiles, WhatAnInterruptedInstallLeftIsRemovedAndNothingElse) {
  TempDir dir;
  const std::string target = dir.file("vexmoor");
  // A leftover is the target's own name, `.update-` and exactly six letters or digits. These miss
  // it narrowly: `abc12` has five, `ab.123` has a dot, and `other` is another program's name.
  const std::vector<std::string> keep = {"vexmoor", "vexmoor.update-notes.txt", "vexmoor.update-abc12",
                                         "other.update-abc123", "vexmoor.update-ab.123", "vexmoor.desktop"};
  for (const auto& name : keep) writeText(dir.file(name), "x");
  writeText(dir.file("vexmoor.update-Ab3xZ9"), "half a program");
  writeText(dir.file("vexmoor.update-000000"), "");
  fs::create_directory(dir.file("vexmoor.update-dir123"));  // not a file: left alone
  EXPECT_EQ(removeStaleUpdateFiles(target), 2);
  std::vector<std::string> expected = keep;
  expected.push_back("vexmoor.update-dir123");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(dir.path()), expected);
  // And a real interrupted replacement: its file matches the pattern.
  std::string temp = target + ".update-XXXXXX";
  // `mkstemp` replaces the six X's in place with letters and digits and creates the file. Closing
  // it leaves the file on disk, as a process that died would.
  close(mkstemp(temp.data()));
  EXPECT_EQ(removeStaleUpdateFiles(target), 1);
}

}  // namespace
}  // namespace vexmoor::platform
