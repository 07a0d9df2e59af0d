// libFuzzer target: the release manifest, as the update task reads it from the network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/manifest.hpp"
#include "update/version.hpp"

using namespace vexmoor::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* platform : {"linux-x86_64", "windows-x86_64"}) {
    std::string error;
    const auto entry = parseManifest(text, platform, &error);
    if (entry) {
      // What the task relies on afterwards: a version that parses, and a URL and a signature.
      if (!parseVersion(entry->version) || entry->url.empty() || entry->signature.empty()) __builtin_trap();
    } else if (error.empty()) {
      __builtin_trap();  // a refusal always says why
    }
  }
  return 0;
}
