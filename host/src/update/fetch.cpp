// The memory and file forms of a request, on top of the platform's transport.
#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "http.hpp"

namespace vexmoor::update {

bool httpGet(const GetRequest& request, std::vector<std::uint8_t>* body, std::string* error) {
  body->clear();
  const bool ok = httpStream(request, [body](const std::uint8_t* data, std::size_t size, std::string*) {
    body->insert(body->end(), data, data + size);
    return true;
  }, error);
  if (!ok) {
    body->clear();
    body->shrink_to_fit();
  }
  return ok;
}

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// The file is made here and now, never an existing one (or a link someone placed there). This
// is open's O_EXCL rather than fopen's "x", which older Windows C runtimes refuse as a mode.
std::FILE* createNewFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
}

}  // namespace

bool httpDownload(const GetRequest& request, const std::string& path, std::string* error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(createNewFile(path), std::fclose);
  if (!file) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  bool ok = httpStream(request, [&](const std::uint8_t* data, std::size_t size, std::string* why) {
    if (std::fwrite(data, 1, size, file.get()) == size) return true;
    *why = "cannot write " + path;
    return false;
  }, error);
  if (ok && std::fflush(file.get()) != 0) {
    ok = false;
    if (error) *error = "cannot write " + path;
  }
  if (std::fclose(file.release()) != 0 && ok) {
    ok = false;
    if (error) *error = "cannot write " + path;
  }
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return ok;
}

}  // namespace vexmoor::update
