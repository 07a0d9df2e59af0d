// Windows: the release asset is the new program (vexmoor.exe). A running program cannot be
// overwritten, but it can be renamed: the running file moves aside, the new one takes its name,
// and the program starts again in its place with the same command line. The file moved aside is
// removed at the next start; any failure puts it back.
#include "install.hpp"
#include "app/restart.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "win32_text.hpp"

namespace vexmoor::platform {
namespace {

// Returns false so that a caller can report and fail in one statement. The code comes in as a
// parameter because the calls made here could overwrite the thread's last error. A null error
// drops the text.
bool failWith(std::string* error, const std::string& what, DWORD code) {
  if (error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // The system's text ends in a line break, which is trimmed below. A code without a system text
    // reads "error <number>".
    std::string text = n && buffer ? narrow(buffer) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    *error = what + ": " + text;
  }
  return false;
}

std::wstring runningExecutable(std::string* error) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A buffer that is too small is filled with a cut path, and the return value equals its size.
    // So 260 means try again with 520, then 1040; a smaller value is the length of the whole path.
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) {
      failWith(error, "cannot find the running program", GetLastError());
      return L"";
    }
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring folderOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring nameOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A name beside `target` that no file has: "<name>.<kind>-<process>-<counter>".
std::wstring freshName(const std::wstring& target, const wchar_t* kind) {
  // One counter serves all kinds, so two calls in this process differ in the number and two
  // processes differ in the id: "vexmoor.exe.old-4312-2".
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::wstring candidate = target + L"." + kind + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(++counter);
    // The name is free at this moment, not reserved. CopyFileW, CreateFileW and moveFile, as used
    // here, refuse an existing file, so a clash ends in an error and not in an overwrite.
    if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) return candidate;
  }
}

// With no replace flag the move fails if the new name exists, and with no copy flag it stays a
// rename on one volume. The names from freshName lie in the target's folder, which satisfies this.
bool moveFile(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

struct PendingRestart {
  std::wstring exe;
  std::wstring commandLine;
};
app::RestartBookkeeping restarts;

bool startInPlace(const PendingRestart& restart, std::string* error) {
  std::wstring commandLine = restart.commandLine;
  STARTUPINFOW si{sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(restart.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return failWith(error, "cannot restart " + narrow(restart.exe), GetLastError());
  // The new program's window may come to the front although this program started it.
  AllowSetForegroundWindow(pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

bool isWindowsProgram(std::span<const std::uint8_t> asset, std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = "the release is not a program for this machine: " + why;
    return false;
  };
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(asset[at] | asset[at + 1] << 8); };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(asset[at] | asset[at + 1] << 8 | asset[at + 2] << 16) |
           static_cast<std::uint32_t>(asset[at + 3]) << 24;
  };
  if (asset.size() >= 4 && asset[0] == 0x7f && asset[1] == 'E' && asset[2] == 'L' && asset[3] == 'F')
    return refuse("an ELF file (a Linux program), not a Windows one");
  if (asset.size() < 0x40 || asset[0] != 'M' || asset[1] != 'Z') return refuse("not a Windows program (no MZ header)");
  // The DOS header is 0x40 bytes long and holds the PE header's offset in its last four. The
  // offset is compared with the size before the subtraction, which would otherwise wrap. The 26
  // bytes asked for cover the last read, at pe + 24 and pe + 25.
  const std::uint32_t pe = u32(0x3c);
  // The PE signature, the file header (20 bytes) and the optional header's magic number.
  if (pe > asset.size() || asset.size() - pe < 4 + 20 + 2) return refuse("truncated PE header");
  if (std::memcmp(asset.data() + pe, "PE\0\0", 4) != 0) return refuse("no PE signature (an MS-DOS program)");
  const unsigned machine = u16(pe + 4);
  if (machine == 0x14c) return refuse("a 32-bit (x86) program");
  if (machine != 0x8664) return refuse("built for machine type " + std::to_string(machine) + ", not x86-64");
  // The field sits 18 bytes into the file header, after the 4-byte signature: 4 + 18 = 22. A DLL
  // has the executable bit as well, so it needs the second test.
  const unsigned characteristics = u16(pe + 22);
  if (!(characteristics & 0x0002)) return refuse("a PE file that is not an executable image");
  if (characteristics & 0x2000) return refuse("a DLL, not a program");
  if (u16(pe + 24) != 0x20b) return refuse("not a PE32+ (64-bit) image");
  return true;
}

bool canReplace(const std::wstring& target, std::string* error) {
  const std::wstring probe = freshName(target, L"probe");
  const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWith(error, "cannot write beside " + narrow(target), GetLastError());
  CloseHandle(h);
  return true;
}

// The slow steps, copy and flush, work on a side file while the target is untouched; then two
// renames swap the programs, and the target's name is missing only between them. On success the
// old file stays under its aside name, because it is still running.
bool replaceRunningExecutable(const std::wstring& asset, const std::wstring& target, std::string* error,
                              const FileMove& move) {
  const FileMove& mover = move ? move : FileMove(moveFile);
  // 1. The new program, whole and flushed, beside the old one.
  const std::wstring fresh = freshName(target, L"update");
  if (!CopyFileW(asset.c_str(), fresh.c_str(), TRUE)) {
    // The code is taken first because DeleteFileW may replace the last error; the later steps do
    // the same.
    const DWORD code = GetLastError();
    DeleteFileW(fresh.c_str());
    return failWith(error, "cannot copy the new program beside " + narrow(target), code);
  }
  // FlushFileBuffers needs a handle with write access. Without the flush, a power cut after the
  // renames could leave the program's name on a file whose data had not reached the disk.
  const HANDLE h = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    DeleteFileW(fresh.c_str());
    return failWith(error, "cannot open the new program", code);
  }
  const bool flushed = FlushFileBuffers(h) != 0;
  const DWORD flushCode = GetLastError();
  CloseHandle(h);
  if (!flushed) {
    DeleteFileW(fresh.c_str());
    return failWith(error, "cannot flush the new program", flushCode);
  }
  // 2. The running program moves aside (a running file can be renamed, not overwritten).
  const std::wstring aside = freshName(target, L"old");
  if (!mover(target, aside)) {
    const DWORD code = GetLastError();
    DeleteFileW(fresh.c_str());
    return failWith(error, "cannot move " + narrow(target) + " aside", code);
  }
  // 3. The new program takes its name; if it cannot, the old one goes back.
  if (!mover(fresh, target)) {
    const DWORD code = GetLastError();
    // The way back uses moveFile directly, so a mover passed in by the caller has no part in it.
    // If it fails too, the old program keeps its aside name, which the message gives.
    if (!moveFile(aside, target)) {
      const DWORD restoreCode = GetLastError();
      DeleteFileW(fresh.c_str());
      return failWith(error, "cannot put the new program in place, nor the old one back (it is " + narrow(aside) + ")",
                      restoreCode);
    }
    DeleteFileW(fresh.c_str());
    return failWith(error, "cannot put the new program in place; the old one is back", code);
  }
  return true;
}

int removeStaleUpdateFiles(const std::wstring& target) {
  const std::wstring folder = folderOf(target);
  const std::wstring name = nameOf(target);
  int removed = 0;
  // These must match the kinds that replaceRunningExecutable gives to freshName. Probe files are
  // deleted when their handle closes, so they are not searched for.
  for (const wchar_t* kind : {L".old-", L".update-"}) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\" + name + kind + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      // A program still running from the old file (the restart's predecessor ending) keeps it
      // until the next start.
      if (DeleteFileW((folder + L"\\" + found.cFileName).c_str())) ++removed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return removed;
}

std::string runningProgramFile(std::string* error) { return narrow(runningExecutable(error)); }

bool canInstallUpdate(std::string* error) {
  const std::wstring exe = runningExecutable(error);
  return !exe.empty() && canReplace(exe, error);
}

// The search does not look at the process number in the names, so this belongs before an install
// starts: it would also match a copy in progress.
void removeInterruptedInstallFiles() {
  std::string ignored;
  const std::wstring exe = runningExecutable(&ignored);
  if (!exe.empty()) removeStaleUpdateFiles(exe);
}

void recordRunningVersion(const std::string& version) {
  // The installer's entry in the current user's list of programs (host/windows/installer/
  // vexmoor.nsi writes it, per user, so it is always writable by the player).
  constexpr const wchar_t* kEntry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexmoor";
  std::string ignored;
  const std::wstring exe = runningExecutable(&ignored);
  if (exe.empty()) return;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kEntry, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  auto readText = [&](const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD type = 0;
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      return std::wstring();
    buffer[size / sizeof(wchar_t)] = L'\0';
    return std::wstring(buffer);
  };
  std::wstring location = readText(L"InstallLocation");
  while (!location.empty() && (location.back() == L'\\' || location.back() == L'/')) location.pop_back();
  const std::wstring folder = folderOf(exe);
  // Only the copy the entry is about: a copy of the program elsewhere leaves the list alone.
  const bool listed = !location.empty() &&
                      CompareStringOrdinal(location.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL;
  const std::wstring wanted = widen(version);
  if (listed && readText(L"DisplayVersion") != wanted)
    RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(wanted.c_str()),
                   static_cast<DWORD>((wanted.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

bool installUpdate(const std::string& verifiedAsset, std::string* error) {
  const std::wstring exe = runningExecutable(error);
  if (exe.empty()) return false;
  // A signed file for another platform, or the wrong file given to the release tool, would
  // otherwise replace this program with one that cannot start. The headers are at the start.
  const std::wstring asset = widen(verifiedAsset);
  std::vector<std::uint8_t> head(64 * 1024);
  const HANDLE h = CreateFileW(asset.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWith(error, "cannot read the release " + verifiedAsset, GetLastError());
  DWORD got = 0;
  const bool read = ReadFile(h, head.data(), static_cast<DWORD>(head.size()), &got, nullptr) != 0;
  CloseHandle(h);
  if (!read) return failWith(error, "cannot read the release " + verifiedAsset, GetLastError());
  head.resize(got);
  if (!isWindowsProgram(head, error)) return false;
  PendingRestart restart{exe, GetCommandLineW()};
  if (!replaceRunningExecutable(asset, exe, error)) return false;

  // No window to close first: the new program starts now and this one ends.
  const auto startNow = [restart](std::string* error) {
    if (!startInPlace(restart, error)) return false;
    ExitProcess(0);
  };
  return restarts.request([restart](std::string* error) { return startInPlace(restart, error); }, error, startNow);
}

void setRestartHandler(std::function<void()> handler) { restarts.setHandler(std::move(handler)); }

bool restartPending() { return restarts.pending(); }

bool runPendingRestart(std::string* error) {
  if (!restarts.runPending(error)) return false;
  ExitProcess(0);
}

}  // namespace vexmoor::platform
