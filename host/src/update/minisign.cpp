/*
 * Parses minisign keys and signatures and checks data or a file against them. Both texts are
 * Base64 twice over: the outer layer gives the lines of a minisign file, and the key and signature
 * lines inside are Base64 again. Verification runs in a fixed order: the key id, then the
 * signature of the data, then the global signature that covers the trusted comment. Parsing alone
 * proves nothing, so trustedVersion's answer can be relied on only after a verify call on the same
 * signature has returned true.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vexmoor::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

bool sodiumReady() {
  // Runs sodium_init once, on first use, and keeps the answer, a failure included. A return of 1
  // means the library was already started and counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Decodes standard padded Base64; the whole text must be consumed.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  if (!sodiumReady()) return std::nullopt;
  // Four characters give at most three bytes, and the extra 3 cover a remainder: a key line of 56
  // characters gets 45 bytes of room for its 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Because end is passed, libsodium stops at the first foreign character and still reports
  // success; a trailing newline would go unnoticed without this test.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

// Splits a file into lines; "\r\n" counts as one line end and a final line end is optional.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The views point into text and hold only as long as its buffer. Only one final line end is
  // dropped: a key file with an extra blank line at its end gives three lines, and parsePublicKey
  // refuses it.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// Walks from the last byte to the first, so the bytes 34 12 come out as "1234".
std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // minisign prints key ids as the little-endian 64-bit number they are.
  for (std::size_t i = n; i-- > 0;) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<PublicKey> parsePublicKey(std::string_view base64OfFile, std::string* error) {
  const auto file = decodeBase64(base64OfFile);
  if (!file) {
    fail(error, "public key is not valid Base64");
    return std::nullopt;
  }
  const auto lines = splitLines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() != 2 || !startsWith(lines[0], kUntrusted)) {
    fail(error, "public key is not a minisign key file (comment line and key line)");
    return std::nullopt;
  }
  const auto raw = decodeBase64(lines[1]);
  // Layout: 2 bytes of algorithm, 8 of key id, 32 of key. The exact size test is what keeps the
  // copies from offsets 2 and 10 inside the buffer.
  if (!raw || raw->size() != 2 + 8 + 32) {
    fail(error, "public key line is malformed");
    return std::nullopt;
  }
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    fail(error, "public key algorithm is not Ed25519");
    return std::nullopt;
  }
  PublicKey key;
  std::memcpy(key.keyId.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<SignatureFile> parseSignature(std::string_view base64OfFile, std::string* error) {
  const auto file = decodeBase64(base64OfFile);
  if (!file) {
    fail(error, "signature is not valid Base64");
    return std::nullopt;
  }
  const auto lines = splitLines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() != 4 || !startsWith(lines[0], kUntrusted) || !startsWith(lines[2], kTrusted)) {
    fail(error, "signature is not a minisign signature file");
    return std::nullopt;
  }
  const auto sigLine = decodeBase64(lines[1]);
  if (!sigLine || sigLine->size() != 2 + 8 + 64) {
    fail(error, "signature line is malformed");
    return std::nullopt;
  }
  SignatureFile sig;
  const char a0 = static_cast<char>((*sigLine)[0]);
  const char a1 = static_cast<char>((*sigLine)[1]);
  // The case of the second letter decides what was signed: "Ed" the bytes themselves, "ED" their
  // hash.
  if (a0 == 'E' && a1 == 'd') {
    sig.prehashed = false;
  } else if (a0 == 'E' && a1 == 'D') {
    sig.prehashed = true;
  } else {
    fail(error, "signature algorithm is neither Ed nor ED");
    return std::nullopt;
  }
  std::memcpy(sig.keyId.data(), sigLine->data() + 2, 8);
  std::memcpy(sig.signature.data(), sigLine->data() + 10, 64);
  // Must stay byte for byte as in the file, without the prefix, because checkGlobal puts it into
  // the signed message.
  sig.trustedComment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = decodeBase64(lines[3]);
  if (!global || global->size() != 64) {
    fail(error, "global signature is malformed");
    return std::nullopt;
  }
  std::memcpy(sig.globalSignature.data(), global->data(), 64);
  return sig;
}

namespace {

bool checkKey(const PublicKey& key, const SignatureFile& sig, std::string* error) {
  if (!sodiumReady()) return fail(error, "libsodium could not start");
  // The id only tells which key was meant and gives a clear message for the wrong one; the proof
  // is the signature check that follows.
  if (sig.keyId != key.keyId)
    return fail(error, "signature was made by key " + hex(sig.keyId.data(), 8) + ", not by key " +
                           hex(key.keyId.data(), 8));
  return true;
}

// The signature of the data itself is good; what is left is the trusted comment's.
bool checkGlobal(const PublicKey& key, const SignatureFile& sig, std::string* error) {
  // The signed message is the 64 signature bytes followed by the comment, so a comment of 20 bytes
  // makes 84. This ties the comment to this one signature: a comment taken from another release's
  // file does not verify.
  std::vector<std::uint8_t> signedComment(sig.signature.begin(), sig.signature.end());
  signedComment.insert(signedComment.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  // crypto_sign_verify_detached returns 0 for a good signature, so nonzero is the failure.
  if (crypto_sign_verify_detached(sig.globalSignature.data(), signedComment.data(),
                                  signedComment.size(), key.key.data()))
    return fail(error, "global signature does not match the trusted comment");
  return true;
}

// Taking the hash as a reference to an array fixes its length at compile time; with a plain
// pointer, sizeof hash would give the pointer's size.
bool checkPrehash(const PublicKey& key, const SignatureFile& sig, const std::uint8_t (&hash)[crypto_generichash_BYTES_MAX],
                  std::string* error) {
  if (crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()))
    return fail(error, "signature does not match the file");
  return checkGlobal(key, sig, error);
}

}  // namespace

bool verifySignature(const PublicKey& key, const SignatureFile& sig, const std::uint8_t* data,
                     std::size_t size, std::string* error) {
  if (!checkKey(key, sig, error)) return false;
  if (sig.prehashed) {
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data, size, nullptr, 0);
    return checkPrehash(key, sig, hash, error);
  }
  if (crypto_sign_verify_detached(sig.signature.data(), data, size, key.key.data()))
    return fail(error, "signature does not match the file");
  return checkGlobal(key, sig, error);
}

bool verifySignatureOfFile(const PublicKey& key, const SignatureFile& sig, const std::string& path, std::string* error) {
  // Comes before the file is opened, so a signature by another key costs no reading, and libsodium
  // is started before the hashing below.
  if (!checkKey(key, sig, error)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return fail(error, "cannot read " + path);
  std::vector<std::uint8_t> buffer(64 * 1024);
  if (!sig.prehashed) {
    std::vector<std::uint8_t> whole;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) whole.insert(whole.end(), buffer.data(), buffer.data() + n);
    if (std::ferror(file.get())) return fail(error, "cannot read " + path);
    return verifySignature(key, sig, whole.data(), whole.size(), error);
  }
  crypto_generichash_state state;
  // The output length must equal the one verifySignature uses. BLAKE2b does not depend on how its
  // input is cut into pieces, so both ways reach the same hash for the same bytes.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) crypto_generichash_update(&state, buffer.data(), n);
  // fread also returns 0 on an error, so a partial read is reported as such and not as a bad
  // signature.
  if (std::ferror(file.get())) return fail(error, "cannot read " + path);
  std::uint8_t hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);
  return checkPrehash(key, sig, hash, error);
}

std::optional<std::string> trustedVersion(std::string_view comment) {
  constexpr std::string_view kKey = "version:";
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') ++end;
    const std::string_view item = comment.substr(i, end - i);
    // The first match wins, and only at the start of an item: "timestamp:5 version:1.2.0" gives
    // "1.2.0", while "fileversion:2" is passed over. A bare "version:" gives an empty string, not
    // nothing.
    if (startsWith(item, kKey)) return std::string(item.substr(kKey.size()));
    i = end;
  }
  return std::nullopt;
}

}  // namespace vexmoor::update
