#pragma once
// minisign public keys and signature files, verified with Ed25519 (libsodium).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::update {

struct PublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct SignatureFile {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};
};

// The public key as configured: Base64 of the key file's two lines (comment, key line).
std::optional<PublicKey> parsePublicKey(std::string_view base64OfFile, std::string* error);

// A signature as carried by the manifest: Base64 of the whole signature file (untrusted comment,
// signature line, trusted comment, global signature).
std::optional<SignatureFile> parseSignature(std::string_view base64OfFile, std::string* error);

// Checks the key id, the signature of the data and the global signature over the signature and
// the trusted comment. Any mismatch is a failure.
bool verifySignature(const PublicKey& key, const SignatureFile& sig, const std::uint8_t* data,
                     std::size_t size, std::string* error);

// The same for the file at `path`, read in pieces for a prehashed signature; a legacy one (which
// covers the bytes themselves) needs the whole file in memory.
bool verifySignatureOfFile(const PublicKey& key, const SignatureFile& sig, const std::string& path, std::string* error);

// The value of a "version:X" item in a trusted comment (items separated by spaces or tabs).
std::optional<std::string> trustedVersion(std::string_view trustedComment);

}  // namespace vexmoor::update
