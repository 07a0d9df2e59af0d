// Process control on POSIX systems: exit, and restart with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.hpp"

namespace vexmoor::platform {

namespace {
std::vector<std::string> savedArguments;
}

void rememberArguments(int argc, char** argv) { savedArguments.assign(argv, argv + argc); }

void exitProcess(int status) { std::exit(status); }

// A start from a terminal or a desktop launcher has its standard error; nothing more to show.
void showFatalMessage(const std::string&) {}

bool restartProcess(std::string* error) {
  if (savedArguments.empty()) {
    if (error) *error = "the program's arguments were not recorded";
    return false;
  }
  std::vector<char*> argv;
  for (auto& a : savedArguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  if (error) *error = std::string("cannot restart: ") + std::strerror(errno);
  return false;
}

}  // namespace vexmoor::platform
