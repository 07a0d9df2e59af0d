#include "task.hpp"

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
    case Outcome::DownloadFailed: return "download-failed";
    case Outcome::VerifyFailed: return "verify-failed";
    case Outcome::InstallFailed: return "install-failed";
    case Outcome::Installed: return "installed";
  }
  return "unknown";
}

Outcome runUpdate(const TaskSettings& settings, const Installer& install, std::string* detail) {
  if (settings.endpoint.empty() || settings.pubkeyBase64.empty())
    return failed(Outcome::Disabled, detail, "no update endpoint or public key configured");
  std::string error;
  const auto key = parsePublicKey(settings.pubkeyBase64, &error);
  if (!key) return failed(Outcome::CheckFailed, detail, error);
  const auto running = parseVersion(settings.currentVersion);
  if (!running)
    return failed(Outcome::CheckFailed, detail, "running version is not a semantic version: " + settings.currentVersion);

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
  if (!install(bytes, &error)) return failed(Outcome::InstallFailed, detail, error);
  return Outcome::Installed;
}

void startUpdateTask(TaskSettings settings) {
  if (settings.endpoint.empty() || settings.pubkeyBase64.empty()) return;
  try {
    prepareHttp();
    std::thread([settings = std::move(settings)] {
      try {
        const Outcome outcome = runUpdate(settings, platform::installUpdate);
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
