#include "task.hpp"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "http.hpp"
#include "manifest.hpp"
#include "minisign.hpp"
#include "platform/install.hpp"
#include "version.hpp"

namespace vexmoor::update {
namespace {

// Far above any manifest; keeps a hostile server from filling memory.
constexpr std::size_t kManifestMaxBytes = 1u << 20;
// Far above the host executable or an installer.
constexpr std::size_t kAssetMaxBytes = std::size_t{1} << 30;

Outcome failed(Outcome outcome, std::string* detail, std::string reason) {
  if (detail) *detail = std::move(reason);
  return outcome;
}

}  // namespace

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Disabled: return "disabled";
    case Outcome::CheckFailed: return "check-failed";
    case Outcome::UpToDate: return "up-to-date";
    case Outcome::AlreadyInstalled: return "already-installed";
    case Outcome::DownloadFailed: return "download-failed";
    case Outcome::VerifyFailed: return "verify-failed";
    case Outcome::InstallFailed: return "install-failed";
    case Outcome::Installed: return "installed";
  }
  return "unknown";
}

std::optional<std::string> lastInstalledVersion(const std::string& stateFile) {
  if (stateFile.empty()) return std::nullopt;
  std::ifstream in(stateFile);
  std::string word, version;
  if (!(in >> word >> version) || word != "installed" || !parseVersion(version)) return std::nullopt;
  return version;
}

namespace {

// Written before the new program replaces this one, so that it is there whatever happens next.
bool recordInstall(const std::string& stateFile, const std::string& version, std::string* error) {
  if (stateFile.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(stateFile).parent_path(), ec);
  const std::string temp = stateFile + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "installed " << version << "\n";
    out.flush();
    if (!out) {
      if (error) *error = "cannot record the install in " + stateFile;
      return false;
    }
  }
  std::filesystem::rename(temp, stateFile, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    if (error) *error = "cannot record the install in " + stateFile;
    return false;
  }
  return true;
}

void note(const TaskSettings& settings, const std::string& text) {
  if (settings.log) settings.log(text);
}

}  // namespace

Outcome runUpdate(const TaskSettings& settings, const Installer& install, std::string* detail) {
  return runUpdate(settings, InstallStep{nullptr, install}, detail);
}

Outcome runUpdate(const TaskSettings& settings, const InstallStep& step, std::string* detail) {
  if (settings.endpoint.empty() || settings.pubkeyBase64.empty())
    return failed(Outcome::Disabled, detail, "no update endpoint or public key configured");
  std::string error;
  const auto key = parsePublicKey(settings.pubkeyBase64, &error);
  if (!key) return failed(Outcome::CheckFailed, detail, error);
  const auto running = parseVersion(settings.currentVersion);
  if (!running)
    return failed(Outcome::CheckFailed, detail, "running version is not a semantic version: " + settings.currentVersion);
  const auto installedBefore = lastInstalledVersion(settings.stateFile);
  if (installedBefore && *installedBefore != settings.currentVersion) {
    if (const auto v = parseVersion(*installedBefore); v && compareVersions(*v, *running) > 0)
      note(settings, "the update installed version " + *installedBefore + ", but this program reports " +
                         settings.currentVersion + "; version " + *installedBefore + " will not be installed again");
  }

  // Check.
  std::vector<std::uint8_t> bytes;
  if (!httpGet({settings.endpoint, "application/json", kManifestMaxBytes, "Manifest request failed with status: "},
               &bytes, &error))
    return failed(Outcome::CheckFailed, detail, error);
  const auto entry = parseManifest(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), settings.platformKey, &error);
  if (!entry) return failed(Outcome::CheckFailed, detail, error);
  const auto offered = parseVersion(entry->version);  // checked by parseManifest
  if (!offered || compareVersions(*offered, *running) <= 0)
    return failed(Outcome::UpToDate, detail, "release " + entry->version + " is not newer than " + settings.currentVersion);

  if (installedBefore && *installedBefore == entry->version)
    return failed(Outcome::AlreadyInstalled, detail, "release " + entry->version + " was installed once already");
  // A program in a folder it cannot write to (a system-wide install) is not downloaded for.
  if (step.ready && !step.ready(&error)) return failed(Outcome::InstallFailed, detail, error);

  // Download.
  if (!httpGet({entry->url, "application/octet-stream", kAssetMaxBytes, "Download request failed with status: "},
               &bytes, &error))
    return failed(Outcome::DownloadFailed, detail, error);

  // Verify.
  const auto signature = parseSignature(entry->signature, &error);
  if (!signature) return failed(Outcome::VerifyFailed, detail, error);
  if (!verifySignature(*key, *signature, bytes.data(), bytes.size(), &error))
    return failed(Outcome::VerifyFailed, detail, error);
  // A validly signed older release served under a newer manifest version must not be installed:
  // when the signed comment names a version, it has to be the one the manifest offers.
  if (const auto signedVersion = trustedVersion(signature->trustedComment); signedVersion && *signedVersion != entry->version)
    return failed(Outcome::VerifyFailed, detail,
                  "asset is signed for version " + *signedVersion + ", manifest offers " + entry->version);

  // Install.
  if (!recordInstall(settings.stateFile, entry->version, &error)) return failed(Outcome::InstallFailed, detail, error);
  if (!step.install(bytes, &error)) {
    // Nothing was replaced: the record goes back to what it was.
    std::string ignored;
    if (installedBefore) {
      recordInstall(settings.stateFile, *installedBefore, &ignored);
    } else if (!settings.stateFile.empty()) {
      std::error_code ec;
      std::filesystem::remove(settings.stateFile, ec);
    }
    return failed(Outcome::InstallFailed, detail, error);
  }
  return Outcome::Installed;
}

void startUpdateTask(TaskSettings settings) {
  if (settings.endpoint.empty() || settings.pubkeyBase64.empty()) return;
  try {
    prepareHttp();
    std::thread([settings = std::move(settings)] {
      try {
        // What an install interrupted by the end of the program (the window closed) left behind.
        platform::removeInterruptedInstallFiles();
        const Outcome outcome =
            runUpdate(settings, InstallStep{platform::canInstallUpdate, platform::installUpdate});
        if (settings.onFinished) settings.onFinished(outcome);
      } catch (...) {
        // Silent by design: the player keeps the running version.
      }
    }).detach();  // never joined, so closing the window is never held up by a slow server
  } catch (...) {
    // No thread could be started: there is simply no update on this run.
  }
}

}  // namespace vexmoor::update
