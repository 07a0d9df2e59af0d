// Linux: the release asset is the new host executable. It replaces the running executable file
// in one rename and the program starts again in its place with the same arguments.
#include "install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace vexmoor::platform {
namespace {

bool fail(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
  return false;
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The running program's arguments, as the kernel recorded them at start.
std::vector<std::string> ownArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

// The new program image must not inherit the old one's windows, sockets and files.
void closeOnExecAll() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  const int own = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(dir);
}

}  // namespace

bool replaceExecutable(const std::vector<std::uint8_t>& asset, const std::string& target, std::string* error) {
  std::string temp = target + ".update-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, "cannot create a file beside " + target, errno);

  auto abandon = [&](const std::string& what, int err) {
    close(fd);
    unlink(temp.c_str());
    return fail(error, what, err);
  };

  const std::uint8_t* p = asset.data();
  std::size_t left = asset.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write the new executable", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Same permissions as the program it replaces, and executable by its owner in any case.
  mode_t mode = 0755;
  struct stat old{};
  if (stat(target.c_str(), &old) == 0) mode = (old.st_mode & 0777) | S_IXUSR;
  if (fchmod(fd, mode) != 0) return abandon("cannot make the new file executable", errno);
  if (fsync(fd) != 0) return abandon("cannot flush the new executable", errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return fail(error, "cannot close the new executable", err);
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return fail(error, "cannot replace " + target, err);
  }
  // Make the rename itself durable; the replacement has happened either way.
  const int dirFd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

bool installUpdate(const std::vector<std::uint8_t>& asset, std::string* error) {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return fail(error, "cannot find the running executable", errno);
  const std::string exe(buffer, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    if (error) *error = "the running executable was removed";
    return false;
  }
  std::vector<std::string> args = ownArguments();
  if (args.empty()) args.push_back(exe);

  if (!replaceExecutable(asset, exe, error)) return false;

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  closeOnExecAll();
  execv(exe.c_str(), argv.data());
  // Only reached when the new program could not be started; it is installed for the next start.
  return fail(error, "cannot restart " + exe, errno);
}

}  // namespace vexmoor::platform
