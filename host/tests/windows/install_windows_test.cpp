// The Windows install step on real files (under Wine): the check that a release is a program for
// this machine, and the rename-aside replacement with the old program put back on failure.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/install.hpp"

namespace fs = std::filesystem;
using vexmoor::platform::isWindowsProgram;
using vexmoor::platform::removeStaleUpdateFiles;
using vexmoor::platform::replaceRunningExecutable;

namespace {

// The headers of a PE image: MZ stub, PE signature at 0x80, file header, optional header magic.
std::vector<std::uint8_t> peImage(unsigned machine, unsigned characteristics, unsigned magic) {
  std::vector<std::uint8_t> b(0x200, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // The offset of the PE signature is a 32-bit little-endian number at 0x3c. Its other three bytes
  // stay zero from the fill, which gives 0x80.
  b[0x3c] = 0x80;
  b[0x80] = 'P';
  b[0x81] = 'E';
  // PE fields are little-endian, so the low byte goes first: 0x8664 is stored as 64 86.
  auto put16 = [&](std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xff);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  // The file header follows the 4-byte signature, so the machine type sits at 0x84. The
  // characteristics are 18 bytes further on at 0x96, and the optional header begins with its magic
  // at 0x98, after the 20 bytes of the file header.
  put16(0x84, machine);
  put16(0x96, characteristics);
  put16(0x98, magic);
  return b;
}

std::vector<std::uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Stream buffer iterators copy the raw bytes without skipping whitespace. A file that cannot be
  // opened gives an empty result, which the comparisons in the tests then report.
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& p, const std::string& text) {
  // The stream closes when the function returns, so the file is complete and no longer held open
  // when a test moves it.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string textOf(const fs::path& p) {
  const auto b = readAll(p);
  return {b.begin(), b.end()};
}

std::set<std::string> namesIn(const fs::path& dir) {
  // A sorted set makes the comparisons independent of the order in which the directory lists its
  // files.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device random;
    // create_directory returns false when the name already exists, so the loop draws another
    // number until the folder is newly made and belongs to this object alone.
    do path = fs::temp_directory_path() / ("vexmoor-install-" + std::to_string(random()));
    while (!fs::create_directory(path));
  }
  ~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

TEST(WindowsProgramCheck, AcceptsOnlyAnX64ExecutableImage) {
  // Most cases change one thing from the accepted image. 0x2022 is 0x0022 plus the DLL flag
  // 0x2000, 0x0000 lacks the executable flag 0x0002, and magic 0x10b marks PE32 where 0x20b marks
  // PE32+. The ARM64 type 0xaa64 appears in the error in decimal, as 43620.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
    const char* reason;
  } cases[] = {
      {"x86-64 program", peImage(0x8664, 0x0022, 0x20b), true, ""},
      {"32-bit program", peImage(0x14c, 0x0102, 0x10b), false, "32-bit"},
      {"ARM64 program", peImage(0xaa64, 0x0022, 0x20b), false, "machine type 43620"},
      {"x86-64 DLL", peImage(0x8664, 0x2022, 0x20b), false, "DLL"},
      {"object file, not an image", peImage(0x8664, 0x0000, 0x20b), false, "not an executable image"},
      {"PE32 header on x86-64", peImage(0x8664, 0x0022, 0x10b), false, "PE32+"},
      {"ELF program", {0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 62, 0}, false, "ELF"},
      {"shell script", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, false, "no MZ header"},
      {"empty file", {}, false, "no MZ header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(isWindowsProgram(c.bytes, &error), c.accepted);
    if (!c.accepted) {
      EXPECT_NE(error.find("not a program for this machine"), std::string::npos) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

TEST(WindowsProgramCheck, RefusesHeadersPointingOutsideTheFile) {
  auto image = peImage(0x8664, 0x0022, 0x20b);
  // The cuts fall at different depths: 0x40 ends before the signature, 0x84 right after it with no
  // file header, and 0x99 in the middle of the two-byte magic at 0x98.
  for (const std::size_t size : {std::size_t{0x40}, std::size_t{0x84}, std::size_t{0x99}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<long>(size));
    std::string error;
    EXPECT_FALSE(isWindowsProgram(cut, &error));
  }
  image[0x3c] = 0xff;  // e_lfanew far beyond the end
  image[0x3d] = 0xff;
  image[0x3e] = 0xff;
  // With 0x7f on top the offset becomes 0x7fffffff, the largest signed 32-bit value, so adding a
  // header size to it in that type would overflow.
  image[0x3f] = 0x7f;
  std::string error;
  EXPECT_FALSE(isWindowsProgram(image, &error));
  EXPECT_NE(error.find("truncated"), std::string::npos) << error;
}

TEST(WindowsProgramCheck, AcceptsThisVeryTestProgram) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::string error;
  // This runs the check on a real linked program, where the other tests use headers built by hand.
  EXPECT_TRUE(isWindowsProgram(readAll(self), &error)) << error;
}

TEST(RenameAsideInstall, NewProgramTakesTheNameAndTheOldOneGoesAtTheNextStart) {
  TempDir dir;
  const fs::path target = dir.path / "vexmoor.exe";
  writeAll(target, "old program");
  // Open as a running program is: readable, not deletable, but renamable.
  HANDLE running = CreateFileW(target.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  // The release lies in a folder of its own, so the listing of the program's folder shows only
  // what the install put there.
  TempDir downloads;
  writeAll(downloads.path / "release", "new program");
  std::string error;
  ASSERT_TRUE(replaceRunningExecutable((downloads.path / "release").wstring(), target.wstring(), &error)) << error;
  CloseHandle(running);
  EXPECT_EQ(textOf(target), "new program");
  const auto names = namesIn(dir.path);
  // This must be an ASSERT, because the lookup below steps to the second name and would run past
  // the end of a shorter set.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names.count("vexmoor.exe"));
  const std::string aside = *std::next(names.begin(), names.begin()->starts_with("vexmoor.exe.old-") ? 0 : 1);
  EXPECT_TRUE(aside.starts_with("vexmoor.exe.old-")) << aside;
  EXPECT_EQ(textOf(dir.path / aside), "old program");
  // The next start removes what the install left, and only that.
  writeAll(dir.path / "vexmoor.exe.update-1-1", "interrupted download");
  writeAll(dir.path / "notes.txt", "the player's");
  // The two removed files are the old program set aside and the interrupted download. The new
  // program and notes.txt have to survive.
  EXPECT_EQ(removeStaleUpdateFiles(target.wstring()), 2);
  EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"notes.txt", "vexmoor.exe"}));
}

TEST(RenameAsideInstall, AFailedMovePutsTheOldProgramBack) {
  const struct {
    const char* name;
    bool failAside;  // moving the running program aside fails
    bool failIn;     // moving the new program into its place fails
  } cases[] = {
      {"running program cannot move aside", true, false},
      {"new program cannot take its place", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.path / "vexmoor.exe";
    writeAll(target, "old program");
    const std::wstring targetName = target.wstring();
    const vexmoor::platform::FileMove move = [&](const std::wstring& from, const std::wstring& to) {
      const bool aside = from == targetName;
      if ((aside && c.failAside) || (to == targetName && c.failIn)) {
        // A real move leaves its reason in the thread's last error, so the simulated failure sets
        // one too.
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      // Without MOVEFILE_REPLACE_EXISTING the move fails when the destination exists, so a
      // leftover file cannot be overwritten unnoticed.
      return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    };
    TempDir downloads;
    writeAll(downloads.path / "release", "new program");
    std::string error;
    EXPECT_FALSE(replaceRunningExecutable((downloads.path / "release").wstring(), targetName, &error, move));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(textOf(target), "old program");
    // The exact listing also catches a copy of the new program or a renamed old one left behind.
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"vexmoor.exe"});
  }
}
