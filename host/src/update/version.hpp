#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build]) and their precedence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers; empty for a normal release
};

// Strict parse: no leading "v", no leading zeros in numeric parts, no empty identifiers.
std::optional<Version> parseVersion(std::string_view text);

// Precedence: negative when a < b, zero when equal (build metadata never counts), positive when a > b.
int compareVersions(const Version& a, const Version& b);

}  // namespace vexmoor::update
