#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "config.hpp"
#include "support.hpp"
#include "update/minisign.hpp"
#include "update/task.hpp"

namespace vexmoor::update {
namespace {

using namespace vexmoor::update::testing;

// The four lines of a signature file, decoded from its Base64 form.
struct SigLines {
  std::string untrusted, sigLine, trusted, global;
};

// Expects four lines that each end in a newline, as joinSig writes them. For "u\ns\nt\ng\n" the
// first three newlines are at 1, 3 and 5, which gives substr(0, 1), substr(2, 1), substr(4, 1) and
// substr(6, 1).
SigLines splitSig(const std::string& base64OfFile) {
  const std::string text = base64Decode(base64OfFile);
  SigLines l;
  std::size_t a = text.find('\n'), b = text.find('\n', a + 1), c = text.find('\n', b + 1);
  l.untrusted = text.substr(0, a);
  l.sigLine = text.substr(a + 1, b - a - 1);
  l.trusted = text.substr(b + 1, c - b - 1);
  l.global = text.substr(c + 1, text.find('\n', c + 1) - c - 1);
  return l;
}

std::string joinSig(const SigLines& l) {
  return base64(l.untrusted + "\n" + l.sigLine + "\n" + l.trusted + "\n" + l.global + "\n");
}

// Works on the decoded bytes and encodes them again, so the line stays valid Base64 of the same
// length and the change reaches the verification instead of failing in the parser. An index past
// the end throws.
std::string flipByte(const std::string& base64Line, std::size_t index) {
  std::string raw = base64Decode(base64Line);
  raw.at(index) ^= 0x01;
  return base64(raw);
}

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    keyA = makeKey(*dir, "a");
    keyB = makeKey(*dir, "b");
    dataFile = dir->file("vexmoor");
    writeText(dataFile, std::string("\x7f" "ELF new host build 0.2.0", 24));
    // These calls write the same file, dataFile plus ".minisig", one over the other; only the
    // returned strings keep the three signatures apart.
    prehashedSig = signFile(keyA, dataFile, "version:0.2.0");
    legacySig = signFile(keyA, dataFile, "version:0.2.0", /*legacy=*/true);
    otherKeySig = signFile(keyB, dataFile, "version:0.2.0");
  }
  static void TearDownTestSuite() { dir.reset(); }

  // Parses both parts and verifies; the parse itself must succeed.
  static bool verifies(const std::string& sigBase64, const std::string& data, const Key& key = keyA,
                       std::string* error = nullptr) {
    const auto pk = parsePublicKey(key.pubkeyBase64(), nullptr);
    const auto sig = parseSignature(sigBase64, nullptr);
    // Records a parse failure as such, since the false returned below would otherwise look like a
    // refusal by verifySignature.
    EXPECT_TRUE(pk && sig);
    if (!pk || !sig) return false;
    return verifySignature(*pk, *sig, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), error);
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline Key keyA, keyB;
  static inline std::string dataFile, prehashedSig, legacySig, otherKeySig;
};

// The key this build was configured with (VEXMOOR_UPDATE_PUBKEY, the Base64 of the key file's two
// lines): none turns the self-update off; any other must be a key the verifier takes, or every
// release would be refused.
TEST_F(Minisign, ConfiguredKeyHasTheDocumentedForm) {
  const std::string configured = config::kUpdatePublicKey;
  if (configured.empty()) {
    TaskSettings settings;
    settings.endpoint = "https://releases.invalid/latest.json";
    settings.currentVersion = "0.1.0";
    std::string detail;
    EXPECT_EQ(runUpdate(settings, [](const std::string&, std::string*) { return false; }, &detail), Outcome::Disabled) << detail;
    return;
  }
  EXPECT_EQ(configured.size(), 152u);
  std::string error;
  EXPECT_TRUE(parsePublicKey(configured, &error)) << error;
}

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesFromTheRightKey) {
  const std::string data = readText(dataFile);
  for (const auto& [name, sig, prehashed] :
       {std::tuple{"ED", prehashedSig, true}, std::tuple{"Ed", legacySig, false}}) {
    SCOPED_TRACE(name);
    const auto parsed = parseSignature(sig, nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->prehashed, prehashed);
    EXPECT_EQ(parsed->trustedComment, "version:0.2.0");
    std::string error;
    EXPECT_TRUE(verifies(sig, data, keyA, &error)) << error;
  }
}

TEST_F(Minisign, RefusesEveryTampering) {
  struct Case {
    const char* name;
    std::function<std::string(std::string& data)> tamper;  // may change data; returns the signature
    const char* reasonPart;
  };
  // The decoded signature line holds two algorithm bytes, eight key id bytes and then the
  // signature. So flipping byte 3 changes the id and flipping byte 40 the signature, and the
  // reasons differ: a foreign id is reported as another key, not as a mismatch with the file.
  const Case cases[] = {
      {"file byte", [](std::string& d) { d[5] ^= 1; return prehashedSig; }, "does not match the file"},
      {"file byte, legacy", [](std::string& d) { d[5] ^= 1; return legacySig; }, "does not match the file"},
      {"file truncated", [](std::string& d) { d.pop_back(); return prehashedSig; }, "does not match the file"},
      {"signature byte",
       [](std::string&) { auto l = splitSig(prehashedSig); l.sigLine = flipByte(l.sigLine, 40); return joinSig(l); },
       "does not match the file"},
      {"key id",
       [](std::string&) { auto l = splitSig(prehashedSig); l.sigLine = flipByte(l.sigLine, 3); return joinSig(l); },
       "made by key"},
      {"algorithm switched to legacy",
       [](std::string&) {
         // Turning ED into Ed makes the parser take the signature as legacy, which is made over
         // the file itself and not over its hash, so the same signature bytes no longer fit.
         auto l = splitSig(prehashedSig);
         std::string raw = base64Decode(l.sigLine);
         raw[1] = 'd';
         l.sigLine = base64(raw);
         return joinSig(l);
       },
       "does not match the file"},
      {"trusted comment",
       [](std::string&) { auto l = splitSig(prehashedSig); l.trusted = "trusted comment: version:0.9.0"; return joinSig(l); },
       "global signature"},
      {"global signature byte",
       [](std::string&) { auto l = splitSig(prehashedSig); l.global = flipByte(l.global, 7); return joinSig(l); },
       "global signature"},
      {"another key", [](std::string&) { return otherKeySig; }, "made by key"},
      {"another key under this key's id",
       [](std::string&) {
         // Copies bytes 2 to 9, the id of keyA, into a signature made by keyB. The id comparison
         // then passes, and only the signature check itself can refuse it.
         auto l = splitSig(otherKeySig);
         std::string raw = base64Decode(l.sigLine);
         const std::string ourId = base64Decode(splitSig(prehashedSig).sigLine).substr(2, 8);
         raw.replace(2, 8, ourId);
         l.sigLine = base64(raw);
         return joinSig(l);
       },
       "does not match the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = readText(dataFile);
    const std::string sig = c.tamper(data);
    std::string error;
    EXPECT_FALSE(verifies(sig, data, keyA, &error));
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
  }
}

TEST_F(Minisign, RefusesMalformedSignatureFiles) {
  const SigLines good = splitSig(prehashedSig);
  auto with = [&](auto change) {
    SigLines l = good;
    change(l);
    return joinSig(l);
  };
  const std::pair<const char*, std::string> cases[] = {
      {"not Base64", "not*base64"},
      {"Base64 with trailing garbage", prehashedSig + "!"},
      {"empty", ""},
      {"three lines", base64(good.untrusted + "\n" + good.sigLine + "\n" + good.trusted + "\n")},
      {"five lines", base64(good.untrusted + "\n" + good.sigLine + "\n" + good.trusted + "\n" + good.global + "\nx\n")},
      {"no untrusted comment prefix", with([](SigLines& l) { l.untrusted = "comment: x"; })},
      {"no trusted comment prefix", with([](SigLines& l) { l.trusted = "version:0.2.0"; })},
      {"signature line not Base64", with([](SigLines& l) { l.sigLine = "@@@@"; })},
      {"signature line too short", with([](SigLines& l) { l.sigLine = base64(base64Decode(l.sigLine).substr(1)); })},
      {"unknown algorithm",
       with([](SigLines& l) { std::string r = base64Decode(l.sigLine); r[0] = 'X'; l.sigLine = base64(r); })},
      {"global signature too short", with([](SigLines& l) { l.global = base64(base64Decode(l.global).substr(1)); })},
  };
  for (const auto& [name, sig] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(parseSignature(sig, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(Minisign, RefusesMalformedPublicKeys) {
  const std::string file = readText(keyA.publicFile);
  // Takes the second line of the key file; its 56 characters decode to 42 bytes, so the 41 bytes
  // kept below are one short.
  const std::string keyLine = file.substr(file.find('\n') + 1, 56);
  std::string rawKey = base64Decode(keyLine);
  std::string wrongAlgorithm = rawKey;
  // ED is accepted in a signature line but not in a key, where the algorithm stays Ed for both
  // kinds of signature.
  wrongAlgorithm[1] = 'D';
  const std::pair<const char*, std::string> cases[] = {
      {"not Base64", "RWQ*"},
      {"bare key line instead of the file", base64(keyLine)},
      {"key line alone, unencoded", keyLine},
      {"comment without prefix", base64("minisign public key\n" + keyLine + "\n")},
      {"key too short", base64(file.substr(0, file.find('\n') + 1) + base64(rawKey.substr(0, 41)) + "\n")},
      {"algorithm not Ed", base64(file.substr(0, file.find('\n') + 1) + base64(wrongAlgorithm) + "\n")},
  };
  for (const auto& [name, pk] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(parsePublicKey(pk, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(TrustedVersion, FindsTheVersionItem) {
  // An item counts only from its start, so myversion: does not match, and both tabs and spaces end
  // it. An empty version is returned as an empty string, which callers can tell from no version
  // item at all.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"version:0.2.0", "0.2.0"},
      {"timestamp:1765770000\tfile:vexmoor\tversion:1.0.0-rc.1", "1.0.0-rc.1"},
      {"version:0.2.0 file:vexmoor", "0.2.0"},
      {"timestamp:1765770000\tfile:vexmoor\thashed", std::nullopt},
      {"myversion:0.2.0", std::nullopt},
      {"version:", ""},
      {"", std::nullopt},
  };
  for (const auto& [comment, expected] : cases) {
    SCOPED_TRACE(comment);
    EXPECT_EQ(trustedVersion(comment), expected);
  }
}

}  // namespace
}  // namespace vexmoor::update
