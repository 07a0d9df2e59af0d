#pragma once
// The self-update task: check the release manifest, download, verify, install.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexmoor::update {

// How one run of the task ended.
enum class Outcome {
  Disabled,        // no endpoint or no public key configured
  CheckFailed,     // manifest unreachable, malformed, or without this platform's entry
  UpToDate,        // the manifest's version is not newer than the running one
  AlreadyInstalled,// this version was installed once already (the record in the data folder)
  DownloadFailed,  // the asset could not be fetched
  VerifyFailed,    // bad signature, wrong key, or signed for another version
  InstallFailed,   // the program cannot be replaced, or the installation step failed; the
                   // running program is intact
  Installed,       // only seen with an installation step that returns (tests)
};

const char* outcomeName(Outcome outcome);

struct TaskSettings {
  std::string endpoint;       // release manifest URL; empty disables the task
  std::string pubkeyBase64;   // minisign public key (Base64 of the key file's two lines); empty disables
  std::string currentVersion; // this build's version, e.g. "0.1.0"
  std::string platformKey;    // "linux-x86_64" or "windows-x86_64"
  // The record of the last version installed (a file in the per-user data folder). A version is
  // never installed twice, so a release that still reports an older version after its install
  // cannot start an endless loop of updates. Empty: no record (tests only).
  std::string stateFile;
  // Where the task notes what the player should not have to see but a developer may need (the
  // host's standard error). Empty: nowhere.
  std::function<void(const std::string&)> log;
  // Called on the task's thread when the task ends without replacing the program. The host
  // leaves it empty: the task never reports to the player.
  std::function<void(Outcome)> onFinished;
};

// Starts the task on a background thread and returns at once. The task never touches the
// window and never reports: any failure ends it silently.
void startUpdateTask(TaskSettings settings);

// The installation step: replaces the program with the verified asset. Returns only on failure
// (false, reason in *error), except for test doubles.
using Installer = std::function<bool(const std::vector<std::uint8_t>& asset, std::string* error)>;

struct InstallStep {
  // Whether the program can be replaced at all; asked before anything is downloaded.
  std::function<bool(std::string* error)> ready;
  Installer install;
};

// One run of the task on the calling thread: check, download, verify, install. *detail receives
// the reason of a failure.
Outcome runUpdate(const TaskSettings& settings, const InstallStep& step, std::string* detail = nullptr);
// The same with an installation step that is always ready.
Outcome runUpdate(const TaskSettings& settings, const Installer& install, std::string* detail = nullptr);

// The record kept in TaskSettings::stateFile: the last version installed, or nothing.
std::optional<std::string> lastInstalledVersion(const std::string& stateFile);

}  // namespace vexmoor::update
