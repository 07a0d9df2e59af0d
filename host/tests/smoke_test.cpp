// The real host program in a real window (run under a virtual display by CTest).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_paths.hpp"

namespace fs = std::filesystem;

namespace {

struct HostRun {
  // The exit code, or -1 when the command did not exit normally.
  int status;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, so a run that wrote nothing fails in the
// checks on its output.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is written by closing, escaping and reopening: `it's` becomes `'it'\''s'`.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Each test gets a fresh folder that is deleted afterwards. Runs within one test share it, so what
// one host process stores is there for the next.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vexmoor-smoke-XXXXXX").string();
    // `mkdtemp` writes the chosen name over the X's, so it needs a writable string and not a
    // literal.
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the host with a private per-user folder and dialogs answered automatically.
  HostRun host(const std::string& args, const std::string& program = vexmoor::test_paths::hostBinary) {
    const auto out = dir_ / "stdout", err = dir_ / "stderr";
    // The variables are set for this one command and do not leak into the test process. `args` is
    // pasted in as it is, so that it can hold several options; callers must quote the paths in it
    // themselves.
    const std::string cmd = "XDG_DATA_HOME=" + quote((dir_ / "data").string()) +
                            " XDG_CACHE_HOME=" + quote((dir_ / "cache").string()) +
                            " VEXMOOR_TEST_DIALOGS=accept " + quote(program) + " " + args + " >" +
                            quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
    // `std::system` returns a wait status, not an exit code: on Linux an exit with 2 comes back as
    // 512, from which `WEXITSTATUS` takes the 2.
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  }

  // Evaluates a script (the body of an async function) in the page and parses its JSON result.
  nlohmann::json eval(const std::string& body, HostRun* run = nullptr, const std::string& program = vexmoor::test_paths::hostBinary) {
    const auto file = dir_ / "script.js";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the host opens it.
    std::ofstream(file) << body;
    HostRun r = host("--eval-js " + quote(file.string()) + " --wait-ms 200", program);
    if (run) *run = r;
    EXPECT_EQ(r.status, 0) << r.err;
    // With exceptions off, output that is not JSON gives a discarded value. It is not an object
    // and equals no string, so the caller's own check fails and can print the output.
    return nlohmann::json::parse(r.out, nullptr, false);
  }

  fs::path dir_;
};

}  // namespace

TEST_F(HostTest, OperatorCommandsWithoutAWindow) {
  auto version = host("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Vexmoor 0.1.0\n");

  auto list = host("--list-content");
  EXPECT_EQ(list.status, 0) << list.err;
  // Each entry is the path, the content type and a further field, separated by tabs; the closing
  // tab keeps a longer content type from matching.
  EXPECT_NE(list.out.find("/index.html\ttext/html; charset=utf-8\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("/favicon.svg\timage/svg+xml\t"), std::string::npos) << list.out;

  auto unknown = host("--no-such-option");
  // A wrong command line has its own exit code, 2.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown option '--no-such-option'"), std::string::npos) << unknown.err;
}

TEST_F(HostTest, PageLoadsFromTheTableWithTheHostScript) {
  HostRun run;
  const auto result = eval(R"JS(
    const confirmResult = window.confirm('Réinitialiser <b>tout</b> ?');
    const alertResult = window.alert('Bonjour');
    const icon = await fetch('/favicon.svg');
    const missing = await fetch('/no/such/file.js');
    // Everything the page links to on its own origin is answered by the table (fonts come
    // from the network, which the test machine does not have).
    const linked = [...document.querySelectorAll('script[src], link[rel=stylesheet][href]')]
      .map((e) => e.src || e.href).filter((u) => u.startsWith(location.origin + '/'));
    const linkedStatus = await Promise.all(linked.map(async (u) => (await fetch(u)).status));
    return {
      href: location.href,
      origin: location.origin,
      marker: typeof window.__VEXMOOR_HOST__,
      version: window.__VEXMOOR_HOST__ && window.__VEXMOOR_HOST__.version,
      frozen: Object.isFrozen(window.__VEXMOOR_HOST__),
      confirmIsPromise: confirmResult instanceof Promise,
      confirmAnswer: await confirmResult,
      alertResult: alertResult === undefined,
      iconStatus: icon.status,
      iconType: icon.headers.get('content-type'),
      iconText: (await icon.text()).slice(0, 4),
      missingStatus: missing.status,
      moduleScripts: document.querySelectorAll('script[type=module]').length,
      moduleFromTable: [...document.querySelectorAll('script[type=module][src]')]
        .every((e) => e.src.startsWith('vexmoor://app/assets/')),
      linkedStatus,
      webgl2: !!document.createElement('canvas').getContext('webgl2'),
      wasm: typeof WebAssembly === 'object',
    };
  )JS", &run);
  // Stops here when the script threw or printed no JSON, since the lookups below need an object.
  ASSERT_TRUE(result.is_object()) << run.out;
  EXPECT_EQ(result["href"], "vexmoor://app/index.html");
  EXPECT_EQ(result["origin"], "vexmoor://app");
  EXPECT_EQ(result["marker"], "object");
  EXPECT_EQ(result["version"], "0.1.0");
  EXPECT_EQ(result["frozen"], true);
  EXPECT_EQ(result["confirmIsPromise"], true);
  // The yes comes from `VEXMOOR_TEST_DIALOGS=accept`, which `host` sets for every run.
  EXPECT_EQ(result["confirmAnswer"], true);
  // JSON cannot carry `undefined`, so the script sends the outcome of the comparison instead.
  EXPECT_EQ(result["alertResult"], true);
  EXPECT_EQ(result["iconStatus"], 200);
  EXPECT_EQ(result["iconType"], "image/svg+xml");
  EXPECT_EQ(result["iconText"], "<svg");
  // An unknown path must resolve with a 404. If the fetch were rejected, the `await` would throw
  // and the whole result would be lost.
  EXPECT_EQ(result["missingStatus"], 404);
  EXPECT_GE(result["moduleScripts"].get<int>(), 1);
  EXPECT_EQ(result["moduleFromTable"], true);
  // The loop below would pass on an empty list, so at least one linked file is required first.
  EXPECT_GE(result["linkedStatus"].size(), 1u);
  for (const auto& status : result["linkedStatus"]) EXPECT_EQ(status, 200);
  EXPECT_EQ(result["webgl2"], true);
  EXPECT_EQ(result["wasm"], true);
  // The dialog texts reached the host as plain text.
  EXPECT_NE(run.err.find("[dialog] confirm: Réinitialiser <b>tout</b> ? -> yes"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[dialog] alert: Bonjour"), std::string::npos) << run.err;
}

TEST_F(HostTest, TheClientItselfStartsAndOnlyTheTestBuildHasTheDebugHandle) {
  // The sign-in screen is drawn by the client's own script: an error page, or a page whose
  // script failed, never shows it. Only once it shows does the missing debug handle mean something.
  const char* script = R"JS(
    const deadline = Date.now() + 30000;
    while (!document.querySelector('.login-screen .login-title') && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 50));
    const title = document.querySelector('.login-screen .login-title');
    return { title: title ? title.textContent : null, debug: typeof window.vxDebug };
  )JS";
  struct Case {
    const char* name;
    std::string program;
    const char* debug;
  };
  std::vector<Case> cases = {{"the release build the host carries", vexmoor::test_paths::hostBinary, "undefined"}};
  // The null test must come first: a `std::string` cannot be built from a null pointer. A build
  // without the test program checks the release one alone.
  if (vexmoor::test_paths::e2eBinary) cases.push_back({"the test build the browser tests drive", vexmoor::test_paths::e2eBinary, "object"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun run;
    const auto result = eval(script, &run, c.program);
    ASSERT_TRUE(result.is_object()) << run.out << run.err;
    EXPECT_EQ(result["title"], "Vexmoor") << run.err;
    EXPECT_EQ(result["debug"], c.debug);
  }
}

// Every `eval` starts a new host process, so the second read can only get the token from the data
// folder on disk.
TEST_F(HostTest, LocalStorageSurvivesARestart) {
  const std::string token = "t" + std::to_string(std::random_device{}());
  auto stored = eval("localStorage.setItem('vx_token', '" + token + "'); return localStorage.getItem('vx_token');");
  ASSERT_EQ(stored, token);
  auto again = eval("return localStorage.getItem('vx_token');");
  EXPECT_EQ(again, token);
  // The folder is `XDG_DATA_HOME` as set by `host`, followed by the application id.
  EXPECT_TRUE(fs::exists(dir_ / "data" / "com.vexmoor.client"));
}

TEST_F(HostTest, ScreenshotIsANonBlankPicture) {
  const auto file = dir_ / "shot.png";
  const auto r = host("--screenshot " + quote(file.string()) + " --wait-ms 500");
  ASSERT_EQ(r.status, 0) << r.err;

  png_image image{};
  // libpng needs the order kept here: the version is set before the header is read, and the format
  // before `PNG_IMAGE_SIZE`, which works from the width, height and format. At 1024 by 600 in RGB
  // that is 1,843,200 bytes.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_GE(image.width, 1024u);
  EXPECT_GE(image.height, 600u);
  std::set<std::uint32_t> colours;
  std::map<std::uint32_t, std::size_t> counts;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    // Packs a pixel as 0xRRGGBB: the bytes 0x10, 0x20, 0x30 become 0x102030.
    const std::uint32_t colour = pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2];
    // The set only has to show that there are three colours, so it stops growing at 16, while
    // `counts` takes in every pixel.
    if (colours.size() < 16) colours.insert(colour);
    ++counts[colour];
  }
  EXPECT_GE(colours.size(), 3u) << "the picture is (nearly) one flat colour";
  // Most of the picture is the client's own dark background: an error page (light) or a blank
  // page would also have three colours, but not this one.
  const auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  // Shifts bind tighter than `&`, so each channel is moved down first and masked afterwards. For
  // 0x102030 this gives 0x10, 0x20 and 0x30.
  const int red = most->first >> 16, green = most->first >> 8 & 255, blue = most->first & 255;
  EXPECT_TRUE(red < 0x20 && green < 0x20 && blue < 0x30) << "the most common colour is #" << std::hex << most->first;
}

// The folder does not exist, so the write must fail. The exit code has to show it, and the message
// must name the path.
TEST_F(HostTest, ScreenshotToAnUnwritablePlaceFails) {
  const auto r = host("--screenshot /nonexistent-folder/shot.png --wait-ms 0");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("could not write /nonexistent-folder/shot.png"), std::string::npos) << r.err;
}
