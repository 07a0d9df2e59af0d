#pragma once
// The self-update task: check the release manifest, download, verify, install.
#include <string>

namespace vexmoor::update {

struct TaskSettings {
  std::string endpoint;       // release manifest URL; empty disables the task
  std::string pubkeyBase64;   // minisign public key (Base64 of the key file's two lines); empty disables
  std::string currentVersion; // this build's version, e.g. "0.1.0"
  std::string platformKey;    // "linux-x86_64" or "windows-x86_64"
};

// Starts the task on a background thread and returns at once. The task never touches the
// window and never reports: any failure ends it silently.
void startUpdateTask(TaskSettings settings);

}  // namespace vexmoor::update
