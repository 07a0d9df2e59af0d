// libFuzzer target for everything the update task reads from the network or the build settings:
// the manifest, semantic versions, minisign signature files and public keys, trusted comments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

using namespace vexmoor::update;

namespace {

std::string toBase64(const std::uint8_t* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sodium_init() < 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;

  if (const auto entry = parseManifest(text, "linux-x86_64", &error)) {
    // A manifest that parses has a version that parses again, and signature text that the
    // signature parser must take without harm.
    if (!parseVersion(entry->version)) __builtin_trap();
    parseSignature(entry->signature, &error);
  }

  const auto a = parseVersion(text);
  if (a) {
    if (compareVersions(*a, *a) != 0) __builtin_trap();
    const auto b = parseVersion("0.1.0");
    if (compareVersions(*a, *b) != -compareVersions(*b, *a)) __builtin_trap();
  }

  trustedVersion(text);

  // The text as the Base64 payload itself, and the bytes wrapped in Base64 so that the line
  // parsers behind the outer decoding are reached too.
  parsePublicKey(text, &error);
  parseSignature(text, &error);
  const std::string wrapped = toBase64(data, size);
  const auto key = parsePublicKey(wrapped, &error);
  const auto sig = parseSignature(wrapped, &error);
  if (sig) {
    PublicKey someKey = key ? *key : PublicKey{};
    someKey.keyId = sig->keyId;  // reach the signature checks, not only the key id comparison
    verifySignature(someKey, *sig, data, size, &error);
  }
  return 0;
}
