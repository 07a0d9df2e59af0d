#pragma once
// The platform's installation step for a verified release asset.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vexmoor::platform {

// Whether the running program can be replaced at all (its folder accepts a new file), checked
// before anything is downloaded. False with a reason in *error otherwise.
bool canInstallUpdate(std::string* error);

// Installs the verified asset in place of the running program and restarts it. On failure
// returns false with a reason in *error and the running program is left intact. With a restart
// handler set (a program with a window), the restart is handed to it and this returns true.
bool installUpdate(const std::string& verifiedAsset, std::string* error);

// The running program's file (what an install replaces); empty, with a reason in *error (when
// error is not null), when it cannot be found.
std::string runningProgramFile(std::string* error);

// Removes what an interrupted installation left beside the running program.
void removeInterruptedInstallFiles();

// Where the system lists the installed program with its version (Windows: the uninstall entry the
// installer wrote, when it names the running program's folder), the listed version becomes
// `version`: after a self-update the list shows the version that runs. Elsewhere nothing.
void recordRunningVersion(const std::string& version);

// A program with a window restarts after its window has closed, so the web view writes its data
// (local storage) out first: the handler, called on the update's thread, asks the main loop to
// end; after it has ended, runPendingRestart() starts the installed program.
void setRestartHandler(std::function<void()> handler);
bool restartPending();
// Starts the installed program in place of this one with the original arguments; returns only
// on failure (false, reason in *error), or false at once when no install asked for a restart.
bool runPendingRestart(std::string* error);

#ifdef __linux__
// The replace step on its own: copies the file `asset` beside `target` as an executable file, then
// renames it over `target` in one step. On failure `target` is untouched and no temporary file
// remains.
bool replaceExecutable(const std::string& asset, const std::string& target, std::string* error);

// True when `asset` is a program the machine that runs `reference` (the start of an ELF
// executable) can run too: an ELF executable of the same class, byte order, ABI and machine.
bool isRunnableLike(std::span<const std::uint8_t> asset, std::span<const std::uint8_t> reference,
                    std::string* error);

// Whether a new file can be made beside `target` (and renamed over it).
bool canReplace(const std::string& target, std::string* error);

// Removes the temporary files replaceExecutable makes beside `target` ("<name>.update-XXXXXX")
// that an interrupted run left behind; returns how many.
int removeStaleUpdateFiles(const std::string& target);
#endif

#ifdef _WIN32
// True when `asset` is a program this machine runs: a PE32+ executable image for x86-64 (not a
// DLL, not a 32-bit or ELF file).
bool isWindowsProgram(std::span<const std::uint8_t> asset, std::string* error);

// Moves a file; the tests give one that fails to show what a failed move leaves behind.
using FileMove = std::function<bool(const std::wstring& from, const std::wstring& to)>;

// The replace step on its own: copies the file `asset` beside `target`, moves `target` aside
// ("<name>.old-…") and the copy into its place. On failure `target` is the old program again and
// no new file remains.
bool replaceRunningExecutable(const std::wstring& asset, const std::wstring& target, std::string* error,
                              const FileMove& move = {});

// Whether a new file can be made beside `target`.
bool canReplace(const std::wstring& target, std::string* error);

// Removes what earlier installs left beside `target` (the old program moved aside, an
// interrupted download's file); returns how many.
int removeStaleUpdateFiles(const std::wstring& target);
#endif

}  // namespace vexmoor::platform
