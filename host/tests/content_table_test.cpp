// The content table: generation from a folder, linking, lookup, decoding and content types.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "content/content_types.hpp"
#include "content/format.hpp"
#include "content/table.hpp"
#include "test_paths.hpp"

namespace fs = std::filesystem;
using namespace vexmoor::content;

// The two symbols bound the table linked into the test program: the first is its start, the second
// lies just past its last byte, so their difference is the size. C linkage keeps the names
// unmangled for the linker.
extern "C" const std::uint8_t vexmoor_fixture_table[];
extern "C" const std::uint8_t vexmoor_fixture_table_end[];

namespace {

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers that
// care about the difference check something else first, such as the generator's exit status.
std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parent folders and replaces earlier content, so tests can name nested paths
// directly and write the same file twice.
void writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes a view, so bytes after a NUL survive if the caller passes a string with an explicit
// length; a bare literal would end at its first NUL.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(in.size()) + 16);
  // Goes in as the capacity of the buffer and comes back as the length of the stream, to which the
  // buffer is then cut.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(), &size,
                        out.data());
  out.resize(size);
  return out;
}

Table linkedFixture() {
  std::string error;
  auto t = Table::parse({vexmoor_fixture_table,
                         static_cast<std::size_t>(vexmoor_fixture_table_end - vexmoor_fixture_table)},
                        &error);
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so cannot be
  // used in a function that returns a Table.
  EXPECT_EQ(error, "");
  return t;
}

// Every regular file of a folder, by content path.
std::set<std::string> contentPaths(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The generic form has forward slashes on every platform; with the added leading slash it
    // matches the paths stored in the table.
    if (e.is_regular_file()) paths.insert("/" + fs::relative(e.path(), root).generic_string());
  }
  return paths;
}

// A fresh folder for one test, deleted with everything in it at the end of the scope, also when an
// ASSERT leaves the test early.
struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device random;
    for (;;) {
      path = fs::temp_directory_path() / ("vexmoor-table-" + std::to_string(random()));
      // Returns false if the folder already exists and throws on other errors, so the loop repeats
      // only on a name clash and two test processes never share a folder.
      if (fs::create_directory(path)) break;
    }
  }
  ~TempDir() {
    // Errors are swallowed because an exception leaving a destructor would end the whole test
    // program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// The generator's exit status from what std::system returned.
int exitStatus(int raw) {
#ifdef _WIN32
  return raw;
#else
  // POSIX systems return a wait status with the exit code packed inside: on Linux an exit code of
  // 2 arrives as 512.
  return WEXITSTATUS(raw);
#endif
}

struct GenResult {
  int status;
  std::string output;
};

// Runs the generator through the shell and returns its exit code with stdout and stderr together.
// The log sits in a folder of its own, outside the content folder, so it cannot end up in the
// table being built, and it is read before logDir deletes it on return.
GenResult runGenerator(const std::string& args) {
  TempDir logDir;
  const auto log = logDir.path / "log";
  const std::string generator = fs::path(vexmoor::test_paths::tableGenerator).make_preferred().string();  // cmd.exe wants back slashes
  const int raw = std::system((generator + " " + args + " >" + log.string() + " 2>&1").c_str());
  const auto bytes = readFile(log);
  return {exitStatus(raw), std::string(bytes.begin(), bytes.end())};
}

}  // namespace

TEST(LinkedTable, EveryFixtureFileComesBackByteForByte) {
  const Table table = linkedFixture();
  const fs::path root = vexmoor::test_paths::fixtureDir;
  const auto paths = contentPaths(root);
  ASSERT_EQ(table.entries().size(), paths.size());
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const auto r = table.serve(path);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(*r.body, readFile(root / path.substr(1)));
    EXPECT_EQ(r.contentType, contentTypeFor(path));
    const std::string_view type = r.contentType;
    if (type.starts_with("text/html") || type.starts_with("text/javascript") || type.starts_with("text/css")) {
      // The page's text: a second request is answered from the decoded copy.
      EXPECT_EQ(table.serve(path).body, r.body);
    } else {
      // Pictures, models, fonts: the answer holds the only decoded copy.
      EXPECT_EQ(r.body.use_count(), 1);
      EXPECT_EQ(*table.serve(path).body, *r.body);
    }
  }
}

// Spells the types out, since the test above compares with contentTypeFor itself and would accept
// a mistake made there.
TEST(LinkedTable, ContentTypesOfTheFixture) {
  const Table table = linkedFixture();
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/style.css", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/textures/planets/ice_1.jpg", "image/jpeg"},
      {"/models/drone.glb", "model/gltf-binary"},
      {"/draco/draco_decoder.wasm", "application/wasm"},
      {"/data/icon.png", "image/png"},
      {"/data/tuning.json", "application/json"},
      {"/data/empty.json", "application/json"},
      {"/NOTES", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = table.serve(c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, c.type);
  }
}

TEST(LinkedTable, UnknownAndOddPathsAreNotFound) {
  const Table table = linkedFixture();
  const std::string absoluteOnDisk = std::string(vexmoor::test_paths::fixtureDir) + "/index.html";
  // Lookup is by exact path, so each variant must miss instead of being normalised to an existing
  // entry. The NUL case passes its length of 15 because the string would otherwise stop at
  // "/index.html", which does exist. The row built from kMaxPathLength is one character over that
  // limit, counting the slash.
  const std::string cases[] = {
      "",
      "/",
      "index.html",                        // not absolute
      "//index.html",
      "/index.html/",
      "/INDEX.HTML",                       // paths are case-sensitive
      "/assets/../index.html",             // no folding of ".."
      "/assets/./app.js",
      "/..",
      "/../../../../etc/passwd",
      "/%69ndex.html",                     // no decoding of escapes
      "/assets%2Fapp.js",
      std::string("/index.html\0.js", 15), // embedded NUL
      "/index.html?x=1",
      "/" + std::string(5000, 'a'),        // very long
      "/" + std::string(kMaxPathLength, 'a'),
      absoluteOnDisk,                      // a real file, but never the file system
      "/missing.js",
  };
  for (const auto& path : cases) {
    // Shortened so that a failure on the 5000-character path stays readable.
    SCOPED_TRACE(path.substr(0, 80));
    const auto r = table.serve(path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
    // ASSERT, because the next line dereferences the body.
    ASSERT_TRUE(r.body);
    EXPECT_EQ(std::string(r.body->begin(), r.body->end()), "Not found\n");
  }
}

TEST(ContentTypes, ByExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a.html", "text/html; charset=utf-8"},  {"/a.HTML", "text/html; charset=utf-8"},
      {"/x/y.Js", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},    {"/a.svg", "image/svg+xml"},
      {"/a.jpg", "image/jpeg"},                 {"/a.glb", "model/gltf-binary"},
      {"/a.wasm", "application/wasm"},          {"/a.png", "image/png"},
      {"/a.json", "application/json"},          {"/a.jpeg", "application/octet-stream"},
      {"/f/a-latin-400.WOFF2", "font/woff2"},   {"/a.woff", "application/octet-stream"},
      {"/a.tar.gz", "application/octet-stream"},
      {"/v1.2/readme", "application/octet-stream"},  // a dot in a folder name is no extension
      {"/js", "application/octet-stream"},      {"/a.", "application/octet-stream"},
      {"/.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.path), c.type) << c.path;
}

TEST(DamagedTable, MalformedIndexIsRejectedWithAReason) {
  const auto good = packTable({{"/a.js", "text/javascript", brotli(bytesOf("let a = 1;")), 10},
                               {"/b.css", "text/css", brotli(bytesOf("b{}")), 3}},
                              11);
  std::string error;
  // The undamaged table must parse first; otherwise the patched copies below could be refused for
  // a reason unrelated to their damage.
  ASSERT_EQ(Table::parse(good, &error).entries().size(), 2u);
  ASSERT_EQ(error, "");

  // Works on a copy, so each case carries just its own damage.
  auto patched = [&](std::size_t at, std::uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"bad magic", patched(0, 'Z')},
      {"unknown version", patched(4, 9)},
      {"truncated header", std::vector<std::uint8_t>(good.begin(), good.begin() + 10)},
      {"count larger than the index", patched(12, 200)},
      // A count of four thousand million must be refused before anything is reserved for it.
      {"count far beyond the index", [&] {
         auto b = good;
         // Sets all four bytes of the count, which makes it 4294967295 in either byte order.
         for (int i = 12; i < 16; ++i) b[i] = 0xff;
         return b;
       }()},
      {"data start beyond the end", patched(23, 0x7f)},
      {"truncated data", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
      {"duplicate path", packTable({{"/a.js", "t", {1}, 1}, {"/a.js", "t", {1}, 1}}, 11)},
      {"relative path", packTable({{"a.js", "t", {1}, 1}}, 11)},
      {"absurd size", packTable({{"/a.js", "t", {1}, kMaxEntrySize + 1}}, 11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the reason left by the previous case cannot satisfy the check for this one.
    error.clear();
    const Table t = Table::parse(c.bytes, &error);
    // One bad field rejects the whole table: no entries are kept from the part that was still
    // readable.
    EXPECT_TRUE(t.entries().empty());
    EXPECT_NE(error.find("content table is damaged"), std::string::npos) << error;
  }
}

// All five entries sit in a well-formed index. The text is 3004 bytes long: /short.js declares
// 3014 and so ends too early, /long.js declares 2994 and so yields too much, and /cut.js has only
// the first 4 bytes of its stream.
TEST(DamagedTable, DamagedEntryIsAnErrorNotACrash) {
  const auto text = bytesOf(std::string(3000, 'x') + "tail");
  auto stream = brotli(text);
  auto garbled = stream;
  // XOR with a non-zero value is certain to change the byte, whatever the encoder wrote there.
  garbled[garbled.size() / 2] ^= 0x5a;
  const auto packed = packTable({{"/ok.js", "text/javascript", stream, text.size()},
                                 {"/garbled.js", "text/javascript", garbled, text.size()},
                                 {"/short.js", "text/javascript", stream, text.size() + 10},
                                 {"/long.js", "text/javascript", stream, text.size() - 10},
                                 {"/cut.js", "text/javascript",
                                  std::vector<std::uint8_t>(stream.begin(), stream.begin() + 4),
                                  text.size()}},
                                11);
  std::string error;
  const Table table = Table::parse(packed, &error);
  // Parsing succeeds because it does not decompress the entries; damage in a stream shows only
  // when that entry is served or decoded.
  ASSERT_EQ(error, "");
  EXPECT_EQ(table.serve("/ok.js").status, 200);
  for (const char* path : {"/garbled.js", "/short.js", "/long.js", "/cut.js"}) {
    SCOPED_TRACE(path);
    const auto r = table.serve(path);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(std::string(r.body->begin(), r.body->end()).find(path), std::string::npos);
    std::vector<std::uint8_t> out;
    std::string why;
    // Calls the decoder directly as well, to see that it reports a reason itself and not only
    // through the 500 answer.
    EXPECT_FALSE(Table::decode(*table.find(path), &out, &why));
    EXPECT_NE(why, "");
  }
  // The good entry is unaffected by its damaged neighbours.
  EXPECT_EQ(*table.serve("/ok.js").body, text);
}

// Builds a table from a folder, changes the folder and builds again over the same output file,
// comparing each time what the table serves with what is on disk.
TEST(Generator, RoundTripAndIncrementalRebuild) {
  TempDir dir;
  const fs::path site = dir.path / "site";
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::vector<std::uint8_t> big;  // well over one Brotli block: noise and long repeats
  for (int i = 0; i < 600000; ++i) big.push_back(i % 3 ? static_cast<std::uint8_t>(rng()) : 'r');
  writeFile(site / "index.html", bytesOf("<!doctype html><p>hi</p>"));
  writeFile(site / "assets/index-abc.js", big);
  writeFile(site / "models/empty.glb", {});
  // The explicit length keeps the NUL bytes of the WebAssembly header; without it the string would
  // be empty.
  writeFile(site / "draco/draco_decoder.wasm", bytesOf(std::string("\0asm\1\0\0\0", 8)));
  writeFile(site / "stale.css", bytesOf("a{}"));
  const fs::path out = dir.path / "table.bin";

  // Compares the output file with the folder as it is at the time of the call. A failing ASSERT in
  // here leaves only the lambda, not the test, so the stage name in the trace tells which build
  // went wrong.
  auto check = [&](const std::string& stage) {
    SCOPED_TRACE(stage);
    const auto packed = readFile(out);
    std::string error;
    const Table table = Table::parse(packed, &error);
    ASSERT_EQ(error, "");
    const auto paths = contentPaths(site);
    // After the rebuild this count catches a removed file that is still in the table, which the
    // loop over existing files would miss.
    ASSERT_EQ(table.entries().size(), paths.size());
    for (const auto& path : paths) {
      SCOPED_TRACE(path);
      const auto r = table.serve(path);
      ASSERT_EQ(r.status, 200);
      EXPECT_EQ(*r.body, readFile(site / path.substr(1)));
    }
  };

  auto first = runGenerator("--quality 5 " + site.string() + " " + out.string());
  ASSERT_EQ(first.status, 0) << first.output;
  check("first build");

  // Change one file without changing its size, add one, remove one: the rebuild takes the
  // unchanged entries over and must not serve anything stale.
  big[1000] ^= 0xff;
  writeFile(site / "assets/index-abc.js", big);
  // The j ends the hex escape before it, so these are the bytes ff and d8 followed by "jpeg".
  writeFile(site / "textures/planets/gas_1.jpg", bytesOf("\xff\xd8jpeg"));
  fs::remove(site / "stale.css");
  auto second = runGenerator("--quality 5 " + site.string() + " " + out.string());
  ASSERT_EQ(second.status, 0) << second.output;
  // A full rebuild would also pass check, so the output has to show that entries were taken over.
  EXPECT_NE(second.output.find("reused"), std::string::npos);
  check("rebuild");
}

// Exit code 1 stands for content that cannot be used, 2 for a wrong command line. The site folder
// holds only a favicon, which is why requiring /index.html fails.
TEST(Generator, BadInputFailsClearlyAndKeepsThePreviousTable) {
  TempDir dir;
  writeFile(dir.path / "site/favicon.svg", bytesOf("<svg/>"));
  const fs::path out = dir.path / "table.bin";
  writeFile(out, bytesOf("previous"));
  const struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {(dir.path / "nowhere").string() + " " + out.string(), 1, "does not exist"},
      {"--require /index.html " + (dir.path / "site").string() + " " + out.string(), 1, "has no /index.html"},
      {"--quality 12 " + (dir.path / "site").string() + " " + out.string(), 2, "quality"},
      {"--frobnicate " + (dir.path / "site").string() + " " + out.string(), 2, "unknown option"},
      {(dir.path / "site").string(), 2, "expected CONTENT_DIR and OUT_FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = runGenerator(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The old table must survive each failure, so the generator may not truncate the output file
    // before it knows that it can succeed.
    EXPECT_EQ(readFile(out), bytesOf("previous"));
  }
}
