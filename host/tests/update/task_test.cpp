#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "support.hpp"
#include "update/http.hpp"
#include "update/install_record.hpp"
#include "update/task.hpp"

namespace vexmoor::update {
namespace {

using namespace vexmoor::update::testing;

// The literal is split after \x7f because E is a hex digit and would otherwise be read as part of
// the escape.
const std::string kAsset = std::string("\x7f" "ELF the next host build", 24);

// The key pairs are made once for the suite, while each test gets its own folders and server. root
// is what the server serves; downloads stays apart from it so that a test can check that nothing
// is left there.
class UpdateTask : public ::testing::Test {
 public:  // the case table reaches the fixture through a reference
  static void SetUpTestSuite() {
    keys = std::make_unique<TempDir>();
    keyA = makeKey(*keys, "a");
    keyB = makeKey(*keys, "b");
  }
  static void TearDownTestSuite() { keys.reset(); }

  void SetUp() override { server = std::make_unique<ReleaseServer>(root.path()); }
  // The server is stopped here, before the members are destroyed and the root folder it serves is
  // deleted.
  void TearDown() override { server.reset(); }

  // Writes `bytes` under `name`, signs it, and returns the signature as a manifest carries it.
  std::string publishAsset(const std::string& name, const std::string& bytes, const Key& key,
                           const std::string& comment, bool legacy = false) {
    writeText(root.file(name), bytes);
    return signFile(key, root.file(name), comment, legacy);
  }
  void publishManifest(const std::string& version, const std::string& url, const std::string& signature) {
    writeText(root.file("latest.json"), R"({"version": ")" + version + R"(", "notes": "n", "pub_date": "2026-12-15T04:00:00Z",
      "platforms": {"linux-x86_64": {"url": ")" + url + R"(", "signature": ")" + signature + R"("}}})");
  }
  bool assetRequested() const {
    // Matches anywhere in the path, so /short/vexmoor counts too. The log grows through a test, so
    // one that makes several runs deletes it between them when it asks about a single run.
    for (const auto& r : server->requests())
      if (r.find("/vexmoor") != std::string::npos) return true;
    return false;
  }
  TaskSettings settings(const std::string& endpointPath = "/latest.json") const {
    // The running version is 0.1.0 and the trusted key is keyA; the published versions and the
    // signatures made with keyB in the tests are chosen against these two.
    return {server->url(endpointPath), keyA.pubkeyBase64(), "0.1.0", "linux-x86_64", {}};
  }

  static inline std::unique_ptr<TempDir> keys;
  static inline Key keyA, keyB;
  TempDir root, downloads;
  std::unique_ptr<ReleaseServer> server;
};

TEST_F(UpdateTask, RunsCheckDownloadVerifyInstall) {
  struct Case {
    const char* name;
    std::function<void(UpdateTask&)> publish;
    Outcome expected;
    bool downloads;
    const char* detailPart;
  };
  auto signedAs = [](const char* version, const char* comment, bool legacy = false) {
    // Captures by value, because the returned function runs in the loop below, after signedAs has
    // returned. The asset is signed while the arguments are evaluated, so the manifest is written
    // last and already carries the final signature.
    return [=](UpdateTask& t) {
      t.publishManifest(version, t.server->url("/vexmoor"), t.publishAsset("vexmoor", kAsset, keyA, comment, legacy));
    };
  };
  // Version order is semantic: 0.1.0-rc.1 comes before the running 0.1.0, but 0.1.1-beta.1 after
  // it. The signature is judged on the downloaded file, so the rows that fail verification still
  // show a download. A valid signature is not enough there: its trusted comment must name the
  // manifest's version, so 0.1.5 under a manifest for 0.2.0 is refused although it is newer than
  // 0.1.0.
  const Case cases[] = {
      {"same version", signedAs("0.1.0", "version:0.1.0"), Outcome::UpToDate, false, "not newer"},
      {"older version", signedAs("0.0.9", "version:0.0.9"), Outcome::UpToDate, false, "not newer"},
      {"pre-release of the running version", signedAs("0.1.0-rc.1", "version:0.1.0-rc.1"), Outcome::UpToDate, false, ""},
      {"newer, prehashed signature", signedAs("0.2.0", "version:0.2.0"), Outcome::Installed, true, ""},
      {"newer, legacy signature", signedAs("0.2.0", "version:0.2.0", true), Outcome::Installed, true, ""},
      {"newer pre-release", signedAs("0.1.1-beta.1", "version:0.1.1-beta.1"), Outcome::Installed, true, ""},
      {"comment without a version", signedAs("0.2.0", "timestamp:1765770000\tfile:vexmoor"), Outcome::VerifyFailed, true,
       "names no version"},
      {"version only as part of another item", signedAs("0.2.0", "file:version:0.2.0"), Outcome::VerifyFailed, true,
       "names no version"},
      {"older release under a newer manifest version", signedAs("0.2.0", "version:0.1.5"), Outcome::VerifyFailed, true,
       "signed for version 0.1.5"},
      {"signed by another key",
       [](UpdateTask& t) {
         t.publishManifest("0.2.0", t.server->url("/vexmoor"), t.publishAsset("vexmoor", kAsset, keyB, "version:0.2.0"));
       },
       Outcome::VerifyFailed, true, "made by key"},
      {"asset changed after signing",
       [](UpdateTask& t) {
         // The order matters: the signature is taken first, then the served file grows by one
         // byte, so the manifest carries a genuine signature of other content.
         const std::string sig = t.publishAsset("vexmoor", kAsset, keyA, "version:0.2.0");
         writeText(t.root.file("vexmoor"), kAsset + "!");
         t.publishManifest("0.2.0", t.server->url("/vexmoor"), sig);
       },
       Outcome::VerifyFailed, true, "does not match the file"},
      {"signature not Base64",
       [](UpdateTask& t) {
         t.publishAsset("vexmoor", kAsset, keyA, "version:0.2.0");
         t.publishManifest("0.2.0", t.server->url("/vexmoor"), "%%%");
       },
       Outcome::VerifyFailed, true, "not valid Base64"},
      {"asset missing",
       [](UpdateTask& t) { t.publishManifest("0.2.0", t.server->url("/vexmoor"), "c2ln"); },
       Outcome::DownloadFailed, true, "Download request failed with status: 404"},
      {"asset shorter than announced",
       [](UpdateTask& t) {
         t.publishManifest("0.2.0", t.server->url("/short/vexmoor"), t.publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
       },
       Outcome::DownloadFailed, true, ""},
      {"asset on a local file",
       [](UpdateTask& t) {
         t.publishManifest("0.2.0", "file://" + t.root.file("vexmoor"), t.publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
       },
       Outcome::DownloadFailed, false, ""},
      {"manifest missing", [](UpdateTask&) {}, Outcome::CheckFailed, false, "Manifest request failed with status: 404"},
      {"manifest over its size limit",
       [](UpdateTask& t) {
         // The notes alone fill the limit and the JSON around them goes past it. The text is
         // well-formed, so the size is what stops it, not the parser.
         writeText(t.root.file("latest.json"), R"({"version": "0.2.0", "notes": ")" + std::string(kManifestMaxBytes, 'n') + "\"}");
       },
       Outcome::CheckFailed, false, "answer larger than 1048576 bytes"},
      {"manifest malformed", [](UpdateTask& t) { writeText(t.root.file("latest.json"), "{\"version\": "); },
       Outcome::CheckFailed, false, "not valid JSON"},
      {"manifest without this platform",
       [](UpdateTask& t) {
         writeText(t.root.file("latest.json"),
                   R"({"version": "0.2.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})");
       },
       Outcome::CheckFailed, false, "no entry for platform"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one folder and one server. A leftover asset would let the download in the
    // missing-asset row succeed, and a leftover log would make assetRequested answer for an
    // earlier row. remove does not mind a missing file.
    std::filesystem::remove(root.file("latest.json"));
    std::filesystem::remove(root.file("vexmoor"));
    std::filesystem::remove(root.file("requests.log"));
    c.publish(*this);
    std::string installed;
    int installs = 0;
    std::string detail;
    TaskSettings s = settings();
    s.downloadFolder = downloads.path();
    const Outcome outcome = runUpdate(s, [&](const std::string& asset, std::string*) {
      ++installs;
      // Read inside the callback, because the downloaded file is gone once runUpdate returns.
      installed = readText(asset);
      return true;
    }, &detail);
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path())) << "the downloaded file is removed in any case";
    EXPECT_EQ(outcomeName(outcome), std::string(outcomeName(c.expected))) << detail;
    // An empty detailPart is found in any text, so those rows leave the detail open.
    EXPECT_NE(detail.find(c.detailPart), std::string::npos) << detail;
    EXPECT_EQ(assetRequested(), c.downloads);
    if (c.expected == Outcome::Installed) {
      EXPECT_EQ(installs, 1);
      EXPECT_EQ(installed, kAsset);
    } else {
      EXPECT_EQ(installs, 0);
    }
  }
}

TEST_F(UpdateTask, AsksForJsonThenForBinaryContent) {
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  runUpdate(settings(), [](const std::string&, std::string*) { return true; });
  EXPECT_EQ(server->requests(),
            (std::vector<std::string>{"/latest.json application/json", "/vexmoor application/octet-stream"}));
}

TEST_F(UpdateTask, EndsQuietlyWhenUnconfiguredOrUnreachable) {
  std::string detail;
  auto neverInstall = [](const std::string&, std::string*) {
    ADD_FAILURE() << "installed";
    return false;
  };
  // One missing setting is enough to switch updates off, and this is decided before any request
  // goes out, as the empty log shows.
  TaskSettings noEndpoint = settings();
  noEndpoint.endpoint.clear();
  TaskSettings noKey = settings();
  noKey.pubkeyBase64.clear();
  EXPECT_EQ(runUpdate(noEndpoint, neverInstall), Outcome::Disabled);
  EXPECT_EQ(runUpdate(noKey, neverInstall), Outcome::Disabled);
  EXPECT_TRUE(server->requests().empty());

  TaskSettings unreachable = settings();
  unreachable.endpoint = "http://127.0.0.1:1/releases/latest.json";  // nothing listens on port 1
  EXPECT_EQ(runUpdate(unreachable, neverInstall, &detail), Outcome::CheckFailed);
  EXPECT_FALSE(detail.empty());

  TaskSettings badKey = settings();
  badKey.pubkeyBase64 = "bm90IGEga2V5";
  EXPECT_EQ(runUpdate(badKey, neverInstall), Outcome::CheckFailed);
}

TEST_F(UpdateTask, InstallFailureIsAnOutcome) {
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  std::string detail;
  const Outcome outcome = runUpdate(settings(), [](const std::string&, std::string* error) {
    *error = "disk full";
    return false;
  }, &detail);
  EXPECT_EQ(outcome, Outcome::InstallFailed);
  EXPECT_EQ(detail, "disk full");
}

TEST_F(UpdateTask, StartReturnsBeforeTheCheckAnswers) {
  // The manifest names the running version, so the task ends as UpToDate without a download and
  // the signature text is not used.
  publishManifest("0.1.0", server->url("/vexmoor"), "c2ln");
  std::promise<Outcome> finished;
  TaskSettings s = settings("/gate/latest.json");  // held until .open exists
  // Called when the background task ends. It refers to finished on this stack, so the test has to
  // wait for the result before returning.
  s.onFinished = [&finished](Outcome o) { finished.set_value(o); };
  auto result = finished.get_future();
  startUpdateTask(s);
  // The server is still holding the manifest, so the task cannot have ended yet.
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  writeText(root.file(".open"), "");
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(result.get(), Outcome::UpToDate);
}

TEST_F(UpdateTask, NoDownloadWhenTheProgramCannotBeReplaced) {
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  int installs = 0;
  std::string detail;
  const InstallStep readOnly{[](std::string* error) {
                               *error = "cannot write beside /usr/bin/vexmoor: Read-only file system";
                               return false;
                             },
                             [&](const std::string&, std::string*) { return ++installs, true; }};
  TaskSettings s = settings();
  std::vector<std::string> notes;
  s.log = [&](const std::string& text) { notes.push_back(text); };
  EXPECT_EQ(runUpdate(s, readOnly, &detail), Outcome::InstallFailed);
  EXPECT_EQ(detail, "cannot write beside /usr/bin/vexmoor: Read-only file system");
  EXPECT_EQ(installs, 0);
  EXPECT_FALSE(assetRequested());
  // Not silent: one note naming the version it cannot install and why.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("version 0.2.0 is available, but this program cannot update itself where it is"),
            std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("Read-only file system"), std::string::npos) << notes[0];
}

TEST_F(UpdateTask, TheInstallRecordStopsALoopButNotAnotherProgram) {
  // The double installs the way the platform does: the verified file takes the program's place.
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  const std::string oldProgram = "the 0.1.0 program";
  TaskSettings s = settings();
  // The data folder is not created here, so the update has to make it before it can write the
  // record.
  s.stateFile = root.file("data/com.vexmoor.client/update-state");
  s.programFile = root.file("bin/vexmoor");
  std::filesystem::create_directories(root.file("bin"));
  writeText(s.programFile, oldProgram);
  std::vector<std::string> notes;
  s.log = [&](const std::string& text) { notes.push_back(text); };
  int installs = 0;
  const Installer install = [&](const std::string& asset, std::string*) {
    ++installs;
    std::filesystem::copy_file(asset, s.programFile, std::filesystem::copy_options::overwrite_existing);
    return true;
  };
  auto run = [&](Outcome expected) {
    // Clears the log and the notes so that the checks after a call speak of that run alone;
    // installs keeps counting across runs.
    std::filesystem::remove(root.file("requests.log"));
    notes.clear();
    std::string detail;
    EXPECT_EQ(outcomeName(runUpdate(s, install, &detail)), std::string(outcomeName(expected))) << detail;
  };

  run(Outcome::Installed);
  EXPECT_EQ(installs, 1);
  const auto record = readInstallRecord(s.stateFile);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "0.2.0");
  EXPECT_EQ(record->programHash, fileHash(s.programFile, nullptr)) << "the record names the installed file";

  // The installed release still reports 0.1.0: the restart neither downloads nor installs.
  run(Outcome::AlreadyInstalled);
  // s.currentVersion is still 0.1.0, so by version alone 0.2.0 would look newer at each start. The
  // record stops it: it names 0.2.0 and its hash fits the program file.
  EXPECT_EQ(installs, 1);
  EXPECT_FALSE(assetRequested());
  EXPECT_EQ(notes, std::vector<std::string>{"the update installed version 0.2.0, but this program reports 0.1.0; "
                                            "version 0.2.0 will not be installed again"});
  run(Outcome::AlreadyInstalled);  // nor at any later start
  EXPECT_EQ(installs, 1);

  // The player puts the old program back (a reinstall): it updates as any other would.
  writeText(s.programFile, oldProgram);
  run(Outcome::Installed);
  // The hash of the restored program differs from the recorded one, so the record no longer speaks
  // for this file.
  EXPECT_EQ(installs, 2);
  EXPECT_EQ(readText(s.programFile), kAsset);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("over another program"), std::string::npos) << notes[0];

  // A record written before records named their file does not block either.
  writeText(s.programFile, oldProgram);
  // This form has a version but no hash, so nothing ties it to the file in place.
  writeText(s.stateFile, "installed 0.2.0\n");
  run(Outcome::Installed);
  EXPECT_EQ(installs, 3);

  // When the program file cannot be read, the record is trusted: a loop is worse than a miss.
  std::filesystem::remove(s.programFile);
  run(Outcome::AlreadyInstalled);
  EXPECT_EQ(installs, 3);

  // A newer release after that is installed as usual, and the program that reports the version
  // it was updated to says nothing.
  writeText(s.programFile, oldProgram);
  publishManifest("0.3.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.3.0"));
  run(Outcome::Installed);
  EXPECT_EQ(installs, 4);
  EXPECT_EQ(readInstallRecord(s.stateFile)->version, "0.3.0");
  s.currentVersion = "0.3.0";
  run(Outcome::UpToDate);
  EXPECT_TRUE(notes.empty());
}

TEST_F(UpdateTask, AManifestOverHttpsKeepsTheDownloadOnHttps) {
  TempDir tlsRoot;
  ReleaseServer tls(tlsRoot.path(), true);
  writeText(tlsRoot.file("vexmoor"), kAsset);
  // Both folders hold the same bytes, so one signature fits either url, and the server and scheme
  // behind the url are all that differs between the two rows.
  const std::string signature = publishAsset("vexmoor", kAsset, keyA, "version:0.2.0");
  for (const bool overHttps : {true, false}) {
    SCOPED_TRACE(overHttps ? "asset over https" : "asset over http");
    std::filesystem::remove(root.file("requests.log"));
    const std::string url = overHttps ? tls.url("/vexmoor") : server->url("/vexmoor");
    writeText(tlsRoot.file("latest.json"), R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": ")" + url +
                                               R"(", "signature": ")" + signature + R"("}}})");
    TaskSettings s = settings();
    s.endpoint = tls.url("/latest.json");
    s.trustedCertificates = testCertificate();
    int installs = 0;
    std::string detail;
    const Outcome outcome = runUpdate(s, [&](const std::string&, std::string*) { return ++installs, true; }, &detail);
    EXPECT_EQ(outcome, overHttps ? Outcome::Installed : Outcome::DownloadFailed) << detail;
    EXPECT_EQ(installs, overHttps ? 1 : 0);
    // Looks only at the log of the plain http server; the https server has its own folder. The
    // asset must be absent from it in both rows.
    EXPECT_FALSE(assetRequested()) << "nothing is fetched over plain http";
  }
}

TEST_F(UpdateTask, AFailedInstallLeavesTheRecordAsItWas) {
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  TaskSettings s = settings();
  s.stateFile = root.file("update-state");
  const Installer refuse = [](const std::string&, std::string* error) { return *error = "not a program", false; };
  EXPECT_EQ(runUpdate(s, refuse), Outcome::InstallFailed);
  EXPECT_FALSE(std::filesystem::exists(s.stateFile));

  writeText(s.stateFile, "installed 0.1.0\n");
  EXPECT_EQ(runUpdate(s, refuse), Outcome::InstallFailed);
  // The failed run must leave the earlier record byte for byte, not one that names 0.2.0.
  EXPECT_EQ(readText(s.stateFile), "installed 0.1.0\n");
  // ... so the same release is tried again at the next start.
  EXPECT_EQ(runUpdate(s, [](const std::string&, std::string*) { return true; }), Outcome::Installed);

  // A record that cannot be written stops the install (it is what prevents a loop).
  TaskSettings unwritable = settings();
  unwritable.stateFile = root.file("latest.json/update-state");  // beneath a file
  int installs = 0;
  // The installer would succeed here, so InstallFailed with no installs shows that the record is
  // tried before the installer is called.
  EXPECT_EQ(runUpdate(unwritable, [&](const std::string&, std::string*) { return ++installs, true; }), Outcome::InstallFailed);
  EXPECT_EQ(installs, 0);
}

TEST(InstallRecord, ReadsOnlyAWellFormedRecord) {
  TempDir dir;
  const std::string hash = "blake2b-256:" + std::string(64, 'a');
  // The final newline is optional, but a hash that is present must be whole, in lower case and
  // under the expected prefix. Otherwise the entire record is dropped, including its good version,
  // instead of being read as one without a hash.
  const struct {
    std::string text;
    std::optional<std::string> version;
    std::string hash;
  } cases[] = {
      {"installed 0.2.0 " + hash + "\n", "0.2.0", hash},
      {"installed 1.0.0-rc.1 " + hash, "1.0.0-rc.1", hash},
      {"installed 0.2.0\n", "0.2.0", ""},  // written before records named their file
      {"", std::nullopt, ""},
      {"installed\n", std::nullopt, ""},
      {"installed v0.2.0\n", std::nullopt, ""},
      {"0.2.0\n", std::nullopt, ""},
      {"installed 0.2.0 " + hash.substr(0, 40) + "\n", std::nullopt, ""},
      {"installed 0.2.0 sha1:" + std::string(40, 'a') + "\n", std::nullopt, ""},
      {"installed 0.2.0 blake2b-256:" + std::string(64, 'A') + "\n", std::nullopt, ""},
      {"installed 0.2.0 " + hash + " more\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeText(dir.file("state"), c.text);
    const auto record = readInstallRecord(dir.file("state"));
    EXPECT_EQ(record ? std::optional(record->version) : std::nullopt, c.version);
    if (record) EXPECT_EQ(record->programHash, c.hash);
  }
  EXPECT_EQ(readInstallRecord(dir.file("missing")), std::nullopt);
  EXPECT_EQ(readInstallRecord(""), std::nullopt);

  // What is written is read back the same.
  ASSERT_TRUE(writeInstallRecord(dir.file("sub/state"), {"0.3.0", hash}, nullptr));
  EXPECT_EQ(readInstallRecord(dir.file("sub/state"))->programHash, hash);
}

TEST(InstallRecord, FileHashIsBlake2b256OfTheContent) {
  TempDir dir;
  writeText(dir.file("abc"), "abc");
  // BLAKE2b-256 of "abc" (RFC 7693's algorithm with a 32-byte output).
  EXPECT_EQ(fileHash(dir.file("abc"), nullptr),
            "blake2b-256:bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  std::string error;
  // A file that cannot be read gives no hash and a reason, not the hash of empty content.
  EXPECT_EQ(fileHash(dir.file("missing"), &error), std::nullopt);
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace vexmoor::update
