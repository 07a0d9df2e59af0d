#pragma once
// The self-update task: check the release manifest, download, verify, install.
#include <cstddef>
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
  AlreadyInstalled,// this version was installed over this program file already (the record)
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
  // The install record (a file in the per-user data folder, see install_record.hpp). A version
  // installed over this very program file is not installed again, so a release that still reports
  // an older version after its install cannot start an endless loop of updates; another program
  // file on disk (an older release reinstalled) updates as usual. Empty: no record (tests only).
  std::string stateFile;
  // The program file an install replaces (the running executable); the record is tied to it.
  // Empty or unreadable: a version in the record is never installed again.
  std::string programFile;
  // Where the asset is written while it downloads (removed once installed or refused). Empty: the
  // system's temporary folder.
  std::string downloadFolder;
  // A PEM file trusted instead of the system's certificates (tests with their own server).
  std::string trustedCertificates;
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

// The installation step: replaces the program with the verified asset (a file). Returns only on
// failure (false, reason in *error), except for test doubles and a program with a restart handler.
using Installer = std::function<bool(const std::string& verifiedAsset, std::string* error)>;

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

// Largest manifest and largest asset the task accepts.
inline constexpr std::size_t kManifestMaxBytes = std::size_t{1} << 20;
inline constexpr std::size_t kAssetMaxBytes = std::size_t{1} << 30;

}  // namespace vexmoor::update
