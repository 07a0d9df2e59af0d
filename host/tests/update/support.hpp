#pragma once
// Helpers for the update tests: temporary folders, real minisign keys and signatures, and the
// local release server.
#include <cstdint>
#include <string>
#include <vector>

namespace vexmoor::update::testing {

std::string readText(const std::string& path);
std::vector<std::uint8_t> readBytes(const std::string& path);
void writeText(const std::string& path, const std::string& text);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string base64(const std::string& bytes);
std::string base64Decode(const std::string& text);

// A fresh folder under /tmp, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A passwordless key pair made by the minisign command.
struct Key {
  std::string publicFile;
  std::string secretFile;
  std::string pubkeyBase64() const;  // the configured form: Base64 of the key file's two lines
};
Key makeKey(const TempDir& dir, const std::string& name);

// Signs `file` with the minisign command and returns the Base64 of the signature file, as the
// manifest carries it. `legacy` makes an "Ed" signature instead of the prehashed "ED".
std::string signFile(const Key& key, const std::string& file, const std::string& trustedComment, bool legacy = false);

// The test server's certificate (for 127.0.0.1), to trust in requests to a server with `tls`.
std::string testCertificate();

// The release server (release_server.py) serving `root` on 127.0.0.1, over https with the test
// certificate when `tls` is set.
class ReleaseServer {
 public:
  explicit ReleaseServer(const std::string& root, bool tls = false);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;
  std::string url(const std::string& path) const;
  std::vector<std::string> requests() const;  // "<path> <Accept>" per request so far

 private:
  std::string root_;
  bool tls_ = false;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace vexmoor::update::testing
