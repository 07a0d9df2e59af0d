#pragma once
// The release manifest served at the update endpoint.
#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::update {

// What this host needs from the manifest: the release's version and this platform's asset.
struct ReleaseEntry {
  std::string version;    // as written in the manifest, checked to be a semantic version
  std::string url;        // where the asset is downloaded
  std::string signature;  // Base64 of the whole minisign signature file of the asset
};

// Reads `version` and the entry `platforms[platformKey]` ({url, signature}); without such an entry,
// the top-level `url` and `signature` serve. `notes` and `pub_date` are not needed and not read.
// Returns nothing, with a reason in *error, for anything malformed.
std::optional<ReleaseEntry> parseManifest(std::string_view json, std::string_view platformKey,
                                          std::string* error);

}  // namespace vexmoor::update
