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
#include "update/task.hpp"

namespace vexmoor::update {
namespace {

using namespace vexmoor::update::testing;

const std::string kAsset = std::string("\x7f" "ELF the next host build", 24);

class UpdateTask : public ::testing::Test {
 public:  // the case table reaches the fixture through a reference
  static void SetUpTestSuite() {
    keys = std::make_unique<TempDir>();
    keyA = makeKey(*keys, "a");
    keyB = makeKey(*keys, "b");
  }
  static void TearDownTestSuite() { keys.reset(); }

  void SetUp() override { server = std::make_unique<ReleaseServer>(root.path()); }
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
    for (const auto& r : server->requests())
      if (r.find("/vexmoor") != std::string::npos) return true;
    return false;
  }
  TaskSettings settings(const std::string& endpointPath = "/latest.json") const {
    return {server->url(endpointPath), keyA.pubkeyBase64(), "0.1.0", "linux-x86_64", {}};
  }

  static inline std::unique_ptr<TempDir> keys;
  static inline Key keyA, keyB;
  TempDir root;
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
    return [=](UpdateTask& t) {
      t.publishManifest(version, t.server->url("/vexmoor"), t.publishAsset("vexmoor", kAsset, keyA, comment, legacy));
    };
  };
  const Case cases[] = {
      {"same version", signedAs("0.1.0", "version:0.1.0"), Outcome::UpToDate, false, "not newer"},
      {"older version", signedAs("0.0.9", "version:0.0.9"), Outcome::UpToDate, false, "not newer"},
      {"pre-release of the running version", signedAs("0.1.0-rc.1", "version:0.1.0-rc.1"), Outcome::UpToDate, false, ""},
      {"newer, prehashed signature", signedAs("0.2.0", "version:0.2.0"), Outcome::Installed, true, ""},
      {"newer, legacy signature", signedAs("0.2.0", "version:0.2.0", true), Outcome::Installed, true, ""},
      {"newer pre-release", signedAs("0.1.1-beta.1", "version:0.1.1-beta.1"), Outcome::Installed, true, ""},
      {"comment without a version", signedAs("0.2.0", "timestamp:1765770000\tfile:vexmoor"), Outcome::Installed, true, ""},
      {"older release under a newer manifest version", signedAs("0.2.0", "version:0.1.5"), Outcome::VerifyFailed, true,
       "signed for version 0.1.5"},
      {"signed by another key",
       [](UpdateTask& t) {
         t.publishManifest("0.2.0", t.server->url("/vexmoor"), t.publishAsset("vexmoor", kAsset, keyB, "version:0.2.0"));
       },
       Outcome::VerifyFailed, true, "made by key"},
      {"asset changed after signing",
       [](UpdateTask& t) {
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
    std::filesystem::remove(root.file("latest.json"));
    std::filesystem::remove(root.file("vexmoor"));
    std::filesystem::remove(root.file("requests.log"));
    c.publish(*this);
    std::vector<std::uint8_t> installed;
    int installs = 0;
    std::string detail;
    const Outcome outcome = runUpdate(settings(), [&](const std::vector<std::uint8_t>& asset, std::string*) {
      ++installs;
      installed = asset;
      return true;
    }, &detail);
    EXPECT_EQ(outcomeName(outcome), std::string(outcomeName(c.expected))) << detail;
    EXPECT_NE(detail.find(c.detailPart), std::string::npos) << detail;
    EXPECT_EQ(assetRequested(), c.downloads);
    if (c.expected == Outcome::Installed) {
      EXPECT_EQ(installs, 1);
      EXPECT_EQ(std::string(installed.begin(), installed.end()), kAsset);
    } else {
      EXPECT_EQ(installs, 0);
    }
  }
}

TEST_F(UpdateTask, AsksForJsonThenForBinaryContent) {
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  runUpdate(settings(), [](const auto&, std::string*) { return true; });
  EXPECT_EQ(server->requests(),
            (std::vector<std::string>{"/latest.json application/json", "/vexmoor application/octet-stream"}));
}

TEST_F(UpdateTask, EndsQuietlyWhenUnconfiguredOrUnreachable) {
  std::string detail;
  auto neverInstall = [](const auto&, std::string*) {
    ADD_FAILURE() << "installed";
    return false;
  };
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
  const Outcome outcome = runUpdate(settings(), [](const auto&, std::string* error) {
    *error = "disk full";
    return false;
  }, &detail);
  EXPECT_EQ(outcome, Outcome::InstallFailed);
  EXPECT_EQ(detail, "disk full");
}

TEST_F(UpdateTask, StartReturnsBeforeTheCheckAnswers) {
  publishManifest("0.1.0", server->url("/vexmoor"), "c2ln");
  std::promise<Outcome> finished;
  TaskSettings s = settings("/gate/latest.json");  // held until .open exists
  s.onFinished = [&finished](Outcome o) { finished.set_value(o); };
  auto result = finished.get_future();
  startUpdateTask(s);
  // The server is still holding the manifest, so the task cannot have ended yet.
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  writeText(root.file(".open"), "");
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(result.get(), Outcome::UpToDate);
}

TEST_F(UpdateTask, DownloadStatuses) {
  writeText(root.file("small"), "0123456789");
  writeText(root.file("empty"), "");
  struct Case {
    std::string path;
    std::size_t maxBytes;
    bool ok;
    std::string bodyOrErrorPart;  // the body on success, part of the error otherwise
  };
  const Case cases[] = {
      {"/small", 100, true, "0123456789"},
      {"/small", 10, true, "0123456789"},
      {"/empty", 100, true, ""},
      {"/status/204", 100, true, ""},
      {"/status/299", 100, true, "status page\n"},
      {"/status/302", 100, false, "Download request failed with status: 302"},
      {"/status/403", 100, false, "Download request failed with status: 403"},
      {"/status/404", 100, false, "Download request failed with status: 404"},
      {"/status/500", 100, false, "Download request failed with status: 500"},
      {"/status/503", 100, false, "Download request failed with status: 503"},
      {"/short/small", 1000, false, ""},
      {"/small", 9, false, "larger than 9 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::uint8_t> body{1, 2, 3};
    std::string error;
    const bool ok = httpGet({server->url(c.path), "application/octet-stream", c.maxBytes,
                             "Download request failed with status: "}, &body, &error);
    EXPECT_EQ(ok, c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(std::string(body.begin(), body.end()), c.bodyOrErrorPart);
    } else {
      EXPECT_TRUE(body.empty());
      EXPECT_NE(error.find(c.bodyOrErrorPart), std::string::npos) << error;
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST_F(UpdateTask, OutOfMemoryWhileDownloadingEndsTheTransferNotTheProgram) {
  // The answer announces 768 MiB (under the 1 GiB limit) in a process that may not have that
  // much address space: keeping the body runs out of memory inside libcurl's callback. It runs in
  // a child so the limit stays there; a child that dies of the failure is the fault.
  writeText(root.file("small"), "0123456789");
  const std::string url = server->url("/announce/805306368/small");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = std::size_t{512} << 20;
    setrlimit(RLIMIT_AS, &limit);
    std::vector<std::uint8_t> body;
    std::string error;
    const bool ok = httpGet({url, "application/octet-stream", std::size_t{1} << 30, "status: "}, &body, &error);
    _exit(ok ? 1 : (error.find("not enough memory") != std::string::npos && body.empty() ? 0 : 2));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the download ended the program (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: wrong reason or a body kept";
}

TEST_F(UpdateTask, RequestOptionsThatCannotBeSetStopTheRequest) {
  // libcurl refuses an address longer than 8 MB when it is set; that refusal must be the answer.
  std::vector<std::uint8_t> body;
  std::string error;
  const std::string huge = server->url("/small?") + std::string(9u << 20, 'a');
  EXPECT_FALSE(httpGet({huge, "application/json", 100, "status: "}, &body, &error));
  EXPECT_NE(error.find("cannot set the address of the request"), std::string::npos) << error;
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(UpdateTask, NoDownloadWhenTheProgramCannotBeReplaced) {
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  int installs = 0;
  std::string detail;
  const InstallStep readOnly{[](std::string* error) {
                               *error = "cannot write beside /usr/bin/vexmoor: Read-only file system";
                               return false;
                             },
                             [&](const auto&, std::string*) { return ++installs, true; }};
  EXPECT_EQ(runUpdate(settings(), readOnly, &detail), Outcome::InstallFailed);
  EXPECT_EQ(detail, "cannot write beside /usr/bin/vexmoor: Read-only file system");
  EXPECT_EQ(installs, 0);
  EXPECT_FALSE(assetRequested());
}

TEST_F(UpdateTask, AVersionIsInstalledOnlyOnce) {
  // A release that still reports the old version after its install must not be installed at
  // every start: the record in the data folder stops the second install, before the download.
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  TaskSettings s = settings();
  s.stateFile = root.file("data/com.vexmoor.client/update-state");
  std::vector<std::string> notes;
  s.log = [&](const std::string& text) { notes.push_back(text); };
  int installs = 0;
  const Installer install = [&](const auto&, std::string*) { return ++installs, true; };

  EXPECT_EQ(runUpdate(s, install), Outcome::Installed);
  EXPECT_EQ(lastInstalledVersion(s.stateFile), "0.2.0");
  EXPECT_TRUE(notes.empty());

  std::filesystem::remove(root.file("requests.log"));
  std::string detail;
  EXPECT_EQ(runUpdate(s, install, &detail), Outcome::AlreadyInstalled);  // the restart, still 0.1.0
  EXPECT_EQ(installs, 1);
  EXPECT_FALSE(assetRequested());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "the update installed version 0.2.0, but this program reports 0.1.0; "
                      "version 0.2.0 will not be installed again");

  // A newer release after that is installed as usual.
  publishManifest("0.3.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.3.0"));
  EXPECT_EQ(runUpdate(s, install), Outcome::Installed);
  EXPECT_EQ(installs, 2);
  EXPECT_EQ(lastInstalledVersion(s.stateFile), "0.3.0");

  // The program that reports the version it was updated to says nothing.
  notes.clear();
  s.currentVersion = "0.3.0";
  EXPECT_EQ(runUpdate(s, install), Outcome::UpToDate);
  EXPECT_TRUE(notes.empty());
}

TEST_F(UpdateTask, AFailedInstallLeavesTheRecordAsItWas) {
  publishManifest("0.2.0", server->url("/vexmoor"), publishAsset("vexmoor", kAsset, keyA, "version:0.2.0"));
  TaskSettings s = settings();
  s.stateFile = root.file("update-state");
  const Installer refuse = [](const auto&, std::string* error) { return *error = "not a program", false; };
  EXPECT_EQ(runUpdate(s, refuse), Outcome::InstallFailed);
  EXPECT_FALSE(std::filesystem::exists(s.stateFile));

  writeText(s.stateFile, "installed 0.1.0\n");
  EXPECT_EQ(runUpdate(s, refuse), Outcome::InstallFailed);
  EXPECT_EQ(readText(s.stateFile), "installed 0.1.0\n");
  // ... so the same release is tried again at the next start.
  EXPECT_EQ(runUpdate(s, [](const auto&, std::string*) { return true; }), Outcome::Installed);

  // A record that cannot be written stops the install (it is what prevents a loop).
  TaskSettings unwritable = settings();
  unwritable.stateFile = root.file("latest.json/update-state");  // beneath a file
  int installs = 0;
  EXPECT_EQ(runUpdate(unwritable, [&](const auto&, std::string*) { return ++installs, true; }), Outcome::InstallFailed);
  EXPECT_EQ(installs, 0);
}

TEST(InstalledVersionRecord, ReadsOnlyAWellFormedRecord) {
  TempDir dir;
  const struct {
    const char* text;
    std::optional<std::string> version;
  } cases[] = {
      {"installed 0.2.0\n", "0.2.0"},
      {"installed 1.0.0-rc.1", "1.0.0-rc.1"},
      {"", std::nullopt},
      {"installed\n", std::nullopt},
      {"installed v0.2.0\n", std::nullopt},
      {"0.2.0\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeText(dir.file("state"), c.text);
    EXPECT_EQ(lastInstalledVersion(dir.file("state")), c.version);
  }
  EXPECT_EQ(lastInstalledVersion(dir.file("missing")), std::nullopt);
  EXPECT_EQ(lastInstalledVersion(""), std::nullopt);
}

}  // namespace
}  // namespace vexmoor::update
