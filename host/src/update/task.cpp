#include "task.hpp"

#include <sodium.h>

#include <filesystem>
#include <string_view>
#include <thread>

#include "http.hpp"
#include "install_record.hpp"
#include "manifest.hpp"
#include "minisign.hpp"
#include "platform/install.hpp"
#include "version.hpp"

namespace vexmoor::update {
namespace {

// What a download in progress is called in the download folder: the prefix and 16 hex digits.
constexpr std::string_view kDownloadPrefix = "vexmoor-update-download-";

Outcome failed(Outcome outcome, std::string* detail, std::string reason) {
  if (detail) *detail = std::move(reason);
  return outcome;
}

void note(const TaskSettings& settings, const std::string& text) {
  if (settings.log) settings.log(text);
}

bool isHttps(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  if (url.size() < kHttps.size()) return false;
  for (std::size_t i = 0; i < kHttps.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHttps[i]) return false;
  }
  return true;
}

std::string downloadFolder(const TaskSettings& settings) {
  if (!settings.downloadFolder.empty()) return settings.downloadFolder;
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string(".") : temp.string();
}

std::string newDownloadPath(const std::string& folder) {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return (std::filesystem::path(folder) / (std::string(kDownloadPrefix) + hex)).string();
}

// Downloads that an earlier run did not finish (the program ended during one).
void removeUnfinishedDownloads(const std::string& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == kDownloadPrefix.size() + 16 && name.compare(0, kDownloadPrefix.size(), kDownloadPrefix) == 0 &&
        it->is_regular_file(ec)) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

// Removes the downloaded file at the end of its scope, whatever happened to it.
struct DownloadedFile {
  std::string path;
  ~DownloadedFile() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
};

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

Outcome runUpdate(const TaskSettings& settings, const Installer& install, std::string* detail) {
  return runUpdate(settings, InstallStep{nullptr, install}, detail);
}

Outcome runUpdate(const TaskSettings& settings, const InstallStep& step, std::string* detail) {
  if (settings.endpoint.empty() || settings.pubkeyBase64.empty())
    return failed(Outcome::Disabled, detail, "no update endpoint or public key configured");
  if (sodium_init() < 0) return failed(Outcome::CheckFailed, detail, "libsodium could not start");
  std::string error;
  const auto key = parsePublicKey(settings.pubkeyBase64, &error);
  if (!key) return failed(Outcome::CheckFailed, detail, error);
  const auto running = parseVersion(settings.currentVersion);
  if (!running)
    return failed(Outcome::CheckFailed, detail, "running version is not a semantic version: " + settings.currentVersion);

  // The record counts only for the program file it names: the one the last install put on disk.
  const auto record = readInstallRecord(settings.stateFile);
  std::optional<std::string> programHash;
  if (record && !settings.programFile.empty()) programHash = fileHash(settings.programFile, &error);
  const bool sameProgram = record && (!programHash || record->programHash == *programHash);
  if (record && sameProgram && record->version != settings.currentVersion) {
    if (const auto v = parseVersion(record->version); v && compareVersions(*v, *running) > 0)
      note(settings, "the update installed version " + record->version + ", but this program reports " +
                         settings.currentVersion + "; version " + record->version + " will not be installed again");
  }

  // Check.
  std::vector<std::uint8_t> bytes;
  if (!httpGet({settings.endpoint, "application/json", kManifestMaxBytes, "Manifest request failed with status: ",
                settings.trustedCertificates},
               &bytes, &error))
    return failed(Outcome::CheckFailed, detail, error);
  const auto entry = parseManifest(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), settings.platformKey, &error);
  if (!entry) return failed(Outcome::CheckFailed, detail, error);
  const auto offered = parseVersion(entry->version);  // checked by parseManifest
  if (!offered || compareVersions(*offered, *running) <= 0)
    return failed(Outcome::UpToDate, detail, "release " + entry->version + " is not newer than " + settings.currentVersion);

  if (record && record->version == entry->version) {
    if (sameProgram)
      return failed(Outcome::AlreadyInstalled, detail, "release " + entry->version + " was installed over this program already");
    note(settings, "the update installed version " + entry->version +
                       " over another program than the one now on disk; it is installed again");
  }
  // A manifest that came over https cannot send the download over plain http.
  if (isHttps(settings.endpoint) && !isHttps(entry->url))
    return failed(Outcome::DownloadFailed, detail, "the manifest came over https but its download address does not: " + entry->url);
  // A program in a folder it cannot write to (a copy put in Program Files, a system-wide install)
  // is not downloaded for. Said once per start, so that such a copy does not stay on its version
  // without a word.
  if (step.ready && !step.ready(&error)) {
    note(settings, "version " + entry->version + " is available, but this program cannot update itself where it is (" +
                       error + "); install it where it can write, as the installer does, or update it by hand");
    return failed(Outcome::InstallFailed, detail, error);
  }

  // Download, straight into a file.
  const std::string folder = downloadFolder(settings);
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  removeUnfinishedDownloads(folder);
  DownloadedFile asset{newDownloadPath(folder)};
  if (!httpDownload({entry->url, "application/octet-stream", kAssetMaxBytes, "Download request failed with status: ",
                     settings.trustedCertificates},
                    asset.path, &error))
    return failed(Outcome::DownloadFailed, detail, error);

  // Verify. The signed comment must name the version the manifest offers: otherwise a validly
  // signed older release served under a newer manifest version would be installed (a rollback).
  const auto signature = parseSignature(entry->signature, &error);
  if (!signature) return failed(Outcome::VerifyFailed, detail, error);
  if (!verifySignatureOfFile(*key, *signature, asset.path, &error)) return failed(Outcome::VerifyFailed, detail, error);
  const auto signedVersion = trustedVersion(signature->trustedComment);
  if (!signedVersion)
    return failed(Outcome::VerifyFailed, detail, "the signature's trusted comment names no version");
  if (*signedVersion != entry->version)
    return failed(Outcome::VerifyFailed, detail,
                  "asset is signed for version " + *signedVersion + ", manifest offers " + entry->version);

  // Install. The record is written first, so that it is there whatever happens next; it names
  // the file the install puts in the program's place.
  const auto assetHash = fileHash(asset.path, &error);
  if (!assetHash) return failed(Outcome::InstallFailed, detail, error);
  if (!writeInstallRecord(settings.stateFile, {entry->version, *assetHash}, &error))
    return failed(Outcome::InstallFailed, detail, error);
  if (!step.install(asset.path, &error)) {
    // Nothing was replaced: the record goes back to what it was.
    std::string ignored;
    if (record) {
      writeInstallRecord(settings.stateFile, *record, &ignored);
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
        platform::recordRunningVersion(settings.currentVersion);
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
