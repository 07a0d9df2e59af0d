// libFuzzer target: minisign signature files and public keys (both arrive as Base64 text) and
// the trusted comment's version item.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "update/minisign.hpp"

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
  // The text as the Base64 payload, and the bytes wrapped in Base64 so that the line parsers
  // behind the outer decoding are reached.
  parsePublicKey(text, &error);
  parseSignature(text, &error);
  const std::string wrapped = toBase64(data, size);
  const auto key = parsePublicKey(wrapped, &error);
  const auto sig = parseSignature(wrapped, &error);
  if (sig) {
    if (sig->trustedComment.find('\n') != std::string::npos) __builtin_trap();
    trustedVersion(sig->trustedComment);
    PublicKey someKey = key ? *key : PublicKey{};
    someKey.keyId = sig->keyId;  // reach the signature checks, not only the key id comparison
    // Random bytes never verify against a random key.
    if (verifySignature(someKey, *sig, data, size, &error)) __builtin_trap();
  }
  // An item "version:" may be empty (it then matches no manifest version); it never spans items.
  if (const auto v = trustedVersion(text); v && v->find_first_of(" \t") != std::string::npos) __builtin_trap();
  return 0;
}
