// Linux: the release asset is the new host executable. It replaces the running executable file
// in one rename and the program starts again in its place with the same arguments.
#include "install.hpp"
#include "app/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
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

// The running executable's path; empty (with *error) when it cannot be found or was removed.
std::string runningExecutable(std::string* error) {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    fail(error, "cannot find the running executable", errno);
    return "";
  }
  const std::string exe(buffer, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    if (error) *error = "the running executable was removed";
    return "";
  }
  return exe;
}

std::vector<std::uint8_t> headerOf(const std::string& path) {
  std::vector<std::uint8_t> header(64);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
  header.resize(static_cast<std::size_t>(in.gcount()));
  return header;
}

// A restart asked for by an install, carried out once the main loop has ended.
struct PendingRestart {
  std::string exe;
  std::vector<std::string> args;
};
app::RestartBookkeeping restarts;

[[nodiscard]] bool startInPlace(const PendingRestart& restart, std::string* error) {
  std::vector<std::string> args = restart.args;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  closeOnExecAll();
  execv(restart.exe.c_str(), argv.data());
  // Only reached when the new program could not be started; it is installed for the next start.
  return fail(error, "cannot restart " + restart.exe, errno);
}

}  // namespace

bool isRunnableLike(std::span<const std::uint8_t> asset, std::span<const std::uint8_t> reference,
                    std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = "the release is not a program for this machine: " + why;
    return false;
  };
  constexpr std::uint8_t kMagic[4] = {0x7f, 'E', 'L', 'F'};
  if (reference.size() < 20 || std::memcmp(reference.data(), kMagic, 4) != 0)
    return refuse("the running program's own header cannot be read");
  if (asset.size() < 4 || std::memcmp(asset.data(), kMagic, 4) != 0) return refuse("not an ELF file");
  const std::size_t headerSize = reference[4] == 2 ? 64 : 52;  // ELFCLASS64 or ELFCLASS32
  if (asset.size() < headerSize) return refuse("truncated ELF header");
  if (asset[4] != reference[4]) return refuse(asset[4] == 1 ? "32-bit program" : asset[4] == 2 ? "64-bit program" : "unknown ELF class");
  if (asset[5] != reference[5]) return refuse("other byte order");
  auto linuxAbi = [](std::uint8_t abi) { return abi == 0 || abi == 3; };  // System V or GNU/Linux
  if (asset[7] != reference[7] && !(linuxAbi(asset[7]) && linuxAbi(reference[7])))
    return refuse("other operating system ABI");
  const bool little = asset[5] == 1;
  auto half = [little](std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<unsigned>(little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1]);
  };
  if (half(asset, 18) != half(reference, 18))
    return refuse("built for machine type " + std::to_string(half(asset, 18)) + ", this one is " +
                  std::to_string(half(reference, 18)));
  const unsigned type = half(asset, 16);
  if (type != 2 && type != 3) return refuse("an ELF file that is not an executable (type " + std::to_string(type) + ")");
  return true;
}

bool canReplace(const std::string& target, std::string* error) {
  std::string probe = target + ".update-XXXXXX";
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, "cannot write beside " + target, errno);
  close(fd);
  unlink(probe.c_str());
  return true;
}

int removeStaleUpdateFiles(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".update-";
  DIR* dir = opendir(directoryOf(target).c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    // Exactly what mkostemp makes of the pattern: six letters or digits after the prefix.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    bool generated = true;
    for (const char c : name.substr(prefix.size())) generated = generated && std::isalnum(static_cast<unsigned char>(c));
    if (!generated) continue;
    struct stat st{};
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    if (unlinkat(dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

bool replaceExecutable(const std::string& asset, const std::string& target, std::string* error) {
  const int in = open(asset.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(error, "cannot read " + asset, errno);
  std::string temp = target + ".update-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    close(in);
    return fail(error, "cannot create a file beside " + target, err);
  }

  auto abandon = [&](const std::string& what, int err) {
    close(in);
    close(fd);
    unlink(temp.c_str());
    return fail(error, what, err);
  };

  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot read " + asset, errno);
    }
    if (got == 0) break;
    const std::uint8_t* p = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0) {
      const ssize_t n = write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return abandon("cannot write the new executable", errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  close(in);
  // Same permissions as the program it replaces, and executable by its owner in any case.
  mode_t mode = 0755;
  struct stat old{};
  if (stat(target.c_str(), &old) == 0) mode = (old.st_mode & 0777) | S_IXUSR;
  auto drop = [&](const std::string& what, int err) {
    close(fd);
    unlink(temp.c_str());
    return fail(error, what, err);
  };
  if (fchmod(fd, mode) != 0) return drop("cannot make the new file executable", errno);
  if (fsync(fd) != 0) return drop("cannot flush the new executable", errno);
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

bool canInstallUpdate(std::string* error) {
  const std::string exe = runningExecutable(error);
  return !exe.empty() && canReplace(exe, error);
}

std::string runningProgramFile(std::string* error) { return runningExecutable(error); }

void removeInterruptedInstallFiles() {
  std::string ignored;
  const std::string exe = runningExecutable(&ignored);
  if (!exe.empty()) removeStaleUpdateFiles(exe);
}

// The package manager or the player keeps the version of a Linux install: nothing is listed here.
void recordRunningVersion(const std::string&) {}

bool installUpdate(const std::string& verifiedAsset, std::string* error) {
  const std::string exe = runningExecutable(error);
  if (exe.empty()) return false;
  // A signed file for another platform, or the wrong file given to the release tool, would
  // otherwise replace this program with one that cannot start.
  if (!isRunnableLike(headerOf(verifiedAsset), headerOf(exe), error)) return false;
  PendingRestart restart{exe, ownArguments()};
  if (restart.args.empty()) restart.args.push_back(exe);

  if (!replaceExecutable(verifiedAsset, exe, error)) return false;

  return restarts.request(
      [restart](std::string* error) {
        // The web view's processes are this program's children; they finish writing its data
        // (local storage) as they end. The new program starts once they are gone, or after 10 s
        // in any case.
        for (int waited = 0; waited < 1000; ++waited) {
          int status = 0;
          const pid_t ended = waitpid(-1, &status, WNOHANG);
          if (ended < 0 && errno == ECHILD) break;  // none left
          if (ended == 0) usleep(10000);
        }
        return startInPlace(restart, error);
      },
      error, [restart](std::string* error) { return startInPlace(restart, error); });
}

void setRestartHandler(std::function<void()> handler) { restarts.setHandler(std::move(handler)); }

bool restartPending() { return restarts.pending(); }

bool runPendingRestart(std::string* error) { return restarts.runPending(error); }

}  // namespace vexmoor::platform
