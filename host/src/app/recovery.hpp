#pragma once
// What the window does when the page's renderer (the web view's process) dies: it reloads the
// page; when the renderer died already less than a minute before, it shows a plain page that
// says so, with a button that loads the game again.
#include <cstdint>
#include <optional>
#include <string>

namespace vexmoor::app {

enum class AfterCrash { Reload, ShowRecoveryPage };

class CrashRecovery {
 public:
  static constexpr std::int64_t kWindowMs = 60000;
  AfterCrash onCrash(std::int64_t nowMs);

 private:
  std::optional<std::int64_t> lastCrashMs_;
};

// The recovery page: plain HTML, no script but the button's; `reloadUrl` is the game's start page.
std::string recoveryPage(const std::string& reloadUrl);

}  // namespace vexmoor::app
