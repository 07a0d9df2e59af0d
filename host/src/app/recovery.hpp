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

// What the window does about each failure the web view reports.
enum class ProcessFailure {
  RendererExited,        // the page's renderer ended (a crash, too much memory)
  RendererUnresponsive,  // reported again every few seconds while the renderer is busy
  BrowserExited,         // the web view's own browser process ended: nothing can be shown
  Other,                 // a helper process (GPU, utility): the web view restarts it itself
};
enum class FailureAction { Reload, ShowRecoveryPage, Wait, Fatal, Ignore };

// A renderer that is only busy (a weak machine compiling shaders, decoding models) reports
// "unresponsive" again and again and then carries on; the window acts only when the reports
// have gone on for 30 s, and then as for a renderer that ended. A report more than 15 s after
// the one before starts a new count.
class ProcessFailurePolicy {
 public:
  static constexpr std::int64_t kUnresponsiveActMs = 30000;
  static constexpr std::int64_t kUnresponsiveGapMs = 15000;
  FailureAction onFailure(ProcessFailure failure, std::int64_t nowMs);

 private:
  CrashRecovery crashes_;
  std::optional<std::int64_t> unresponsiveSinceMs_;
  std::int64_t lastUnresponsiveMs_ = 0;
};

// The recovery page: plain HTML, no script but the button's; `reloadUrl` is the game's start page.
std::string recoveryPage(const std::string& reloadUrl);

}  // namespace vexmoor::app
