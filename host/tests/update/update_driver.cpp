// A stand-in for the host in the end-to-end update test: it runs the real update task exactly as
// the host's setup step does, keeps a main loop turning like a window would, and records what it
// lives through in a marker file. Built twice, as the running release and as the next one.
//
//   update_driver <endpoint> <pubkey-base64> <marker-file> [<state-file>]
//
// Marker lines: "started <version> pid <pid>", "ready <version>" (the start call returned),
// "responsive <version>" (the loop turned while the task ran), "finished <version> <outcome>",
// "log <version> <text>" (what the task notes for developers), "exit <version>". The loop ends when the task has finished, when <marker-file>.quit exists, or
// after 60 s. Nothing is ever written to stdout or stderr.
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/install.hpp"
#include "update/task.hpp"

#ifndef DRIVER_VERSION
#error DRIVER_VERSION must name the version this build plays
#endif
#ifndef DRIVER_PLATFORM
#define DRIVER_PLATFORM "linux-x86_64"
#endif

namespace {

const char* gMarker = nullptr;  // plain pointer: still valid if the task ends during exit

void mark(const std::string& line) {
  std::ofstream out(gMarker, std::ios::app);
  out << line << '\n';
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  gMarker = argv[3];
  const std::string version = DRIVER_VERSION;
  mark("started " + version + " pid " + std::to_string(getpid()));

  static std::atomic<bool> finished{false};
  vexmoor::update::TaskSettings settings{argv[1], argv[2], version, DRIVER_PLATFORM, {}};
  if (argc == 5) settings.stateFile = argv[4];
  std::string programError;
  settings.programFile = vexmoor::platform::runningProgramFile(&programError);
  settings.log = [version](const std::string& text) { mark("log " + version + " " + text); };
  settings.onFinished = [version](vexmoor::update::Outcome outcome) {
    mark("finished " + version + " " + vexmoor::update::outcomeName(outcome));
    finished = true;
  };
  vexmoor::update::startUpdateTask(settings);
  mark("ready " + version);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int frames = 0;
  while (!finished && !exists(std::string(gMarker) + ".quit") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (++frames == 5) mark("responsive " + version);
  }
  mark("exit " + version);
  return 0;
}
