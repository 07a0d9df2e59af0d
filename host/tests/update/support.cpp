/*
 * Gives the update tests real keys, real signatures and a live release server instead of doubles.
 * makeKey and signFile build a shell command, run it and wait, then work with the files it left
 * behind. ReleaseServer starts a Python child process and learns its port through a pipe, so the
 * constructor returns only once the server has named one. A failed command or server start throws
 * std::runtime_error.
 */
#include "support.hpp"

#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vexmoor::update::testing {
namespace {

std::string quote(const std::string& s) {
  std::string out = "'";
  // Inside single quotes the shell treats nothing as special but the quote itself, so that one is
  // closed, escaped and reopened: a'b becomes 'a'\''b'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

}  // namespace

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  const std::string text = readText(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  writeText(path, std::string(bytes.begin(), bytes.end()));
}

std::string base64(const std::string& bytes) {
  // The macro's length counts a terminating NUL: 3 bytes need 5 here and leave 4 characters after
  // the resize below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string base64Decode(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // With no end pointer libsodium refuses text it cannot read to the end, and with no ignore list
  // a newline is such text, so callers must cut out single lines first.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad Base64 in a test fixture");
  out.resize(length);
  return out;
}

TempDir::TempDir() {
  char pattern[] = "/tmp/vexmoor-update-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string Key::pubkeyBase64() const { return base64(readText(publicFile)); }

Key makeKey(const TempDir& dir, const std::string& name) {
  Key key{dir.file(name + ".pub"), dir.file(name + ".key")};
  run(std::string(MINISIGN_PATH) + " -G -W -f -p " + quote(key.publicFile) + " -s " + quote(key.secretFile) +
      " >/dev/null");
  return key;
}

std::string signFile(const Key& key, const std::string& file, const std::string& trustedComment, bool legacy) {
  const std::string sigFile = file + ".minisig";
  run(std::string(MINISIGN_PATH) + " -S" + (legacy ? " -l" : "") + " -s " + quote(key.secretFile) + " -t " +
      quote(trustedComment) + " -x " + quote(sigFile) + " -m " + quote(file) + " >/dev/null");
  return base64(readText(sigFile));
}

std::string testCertificate() { return TEST_FIXTURES "/test-server.pem"; }

ReleaseServer::ReleaseServer(const std::string& root, bool tls) : root_(root), tls_(tls) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (tls)
      execl(PYTHON_PATH, PYTHON_PATH, RELEASE_SERVER_SCRIPT, "--root", root.c_str(), "--tls",
            TEST_FIXTURES "/test-server.pem", TEST_FIXTURES "/test-server.key", static_cast<char*>(nullptr));
    else
      execl(PYTHON_PATH, PYTHON_PATH, RELEASE_SERVER_SCRIPT, "--root", root.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit leaves without running the exit handlers and flushing
    // the buffers copied from the test process.
    _exit(127);
  }
  // The parent's write end has to go before the loop below, or a child that dies early would never
  // give end of file and read would block.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  // An empty or non-numeric line gives 0, so a child that ended without printing a port is caught
  // by the next check.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the release server did not start");
}

ReleaseServer::~ReleaseServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string ReleaseServer::url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<std::string> ReleaseServer::requests() const {
  std::vector<std::string> lines;
  // A missing log reads as no requests, which lets tests delete it to start counting afresh.
  std::ifstream in(root_ + "/requests.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace vexmoor::update::testing
