/*
 * Checks how parseManifest picks the version, url and signature for one platform out of a JSON
 * update manifest, and how it refuses a document it cannot use. The accepting tests pass a null
 * error pointer and look at the returned entry. The refusing test passes a string and looks in it
 * for part of the reason, so a document turned down for the wrong reason also fails. The input is
 * literal text, so nothing here touches files or the network.
 */
#include <gtest/gtest.h>

#include "update/manifest.hpp"

namespace vexmoor::update {
namespace {

constexpr const char* kPlatform = "linux-x86_64";

TEST(Manifest, ReadsThisPlatformsEntry) {
  // The Windows entry stands first and has its own url and signature, so taking the first platform
  // found would show up in the checks below. The notes and the date must not get in the way.
  const auto entry = parseManifest(R"({
      "version": "0.2.0", "notes": "Faster drones", "pub_date": "2026-12-01T10:00:00Z",
      "platforms": {
        "windows-x86_64": {"url": "https://r.example/vexmoor-setup.exe", "signature": "d2lu"},
        "linux-x86_64": {"url": "https://r.example/vexmoor", "signature": "bGlu"}
      }})",
                                   kPlatform, nullptr);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->version, "0.2.0");
  EXPECT_EQ(entry->url, "https://r.example/vexmoor");
  EXPECT_EQ(entry->signature, "bGlu");
}

TEST(Manifest, FallsBackToTopLevelUrlAndSignature) {
  const char* forms[] = {
      R"({"version": "0.2.0", "url": "https://r.example/vexmoor", "signature": "bGlu"})",
      // Another platform's entry does not hide the single-platform form.
      R"({"version": "0.2.0", "url": "https://r.example/vexmoor", "signature": "bGlu",
          "platforms": {"windows-x86_64": {"url": "https://r.example/w.exe", "signature": "d2lu"}}})",
  };
  for (const char* json : forms) {
    SCOPED_TRACE(json);
    const auto entry = parseManifest(json, kPlatform, nullptr);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url, "https://r.example/vexmoor");
    EXPECT_EQ(entry->signature, "bGlu");
  }
}

TEST(Manifest, RefusesMalformedDocuments) {
  struct Case {
    const char* json;
    const char* reasonPart;
  };
  // One top-level field is enough to select the single-platform form: a document with url but no
  // signature is told which field is missing, while one with neither is told that the platform has
  // no entry. Matching fragments leaves the rest of the wording free to change.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{\"version\": \"0.2.0\"", "not valid JSON"},
      {"[]", "not a JSON object"},
      {"\"0.2.0\"", "not a JSON object"},
      {R"({"url": "u", "signature": "s"})", "missing \"version\""},
      {R"({"version": 2, "url": "u", "signature": "s"})", "\"version\" is not a string"},
      {R"({"version": "", "url": "u", "signature": "s"})", "\"version\" is empty"},
      {R"({"version": "latest", "url": "u", "signature": "s"})", "not a semantic version"},
      {R"({"version": "0.2.0"})", "no entry for platform \"linux-x86_64\""},
      {R"({"version": "0.2.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})",
       "no entry for platform"},
      {R"({"version": "0.2.0", "platforms": []})", "\"platforms\" is not an object"},
      {R"({"version": "0.2.0", "platforms": {"linux-x86_64": "u"}})", "is not an object"},
      {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"signature": "s"}}})", "missing \"url\""},
      {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "u"}}})", "missing \"signature\""},
      {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": null, "signature": "s"}}})",
       "\"url\" is not a string"},
      {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "u", "signature": ["s"]}}})",
       "\"signature\" is not a string"},
      {R"({"version": "0.2.0", "url": "u"})", "missing \"signature\""},
      {R"({"version": "0.2.0", "signature": "s"})", "missing \"url\""},
      // A broken entry for this platform is an error, not a reason to use the top-level form.
      {R"({"version": "0.2.0", "url": "u", "signature": "s", "platforms": {"linux-x86_64": {"url": "u"}}})",
       "missing \"signature\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Fresh for each row, so a reason left by an earlier row cannot satisfy the search.
    std::string error;
    EXPECT_FALSE(parseManifest(c.json, kPlatform, &error));
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vexmoor::update
