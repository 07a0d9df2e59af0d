#include "recovery.hpp"

namespace vexmoor::app {

// The earlier crash must be compared before it is overwritten. Every crash restarts the window:
// crashes at 0, 50000 and 100000 ms give a reload, then the recovery page twice. A gap of exactly
// 60000 ms reloads again. Times should come from a clock that does not run backwards, as a
// negative gap counts as recent.
AfterCrash CrashRecovery::onCrash(std::int64_t nowMs) {
  const bool again = lastCrashMs_ && nowMs - *lastCrashMs_ < kWindowMs;
  lastCrashMs_ = nowMs;
  return again ? AfterCrash::ShowRecoveryPage : AfterCrash::Reload;
}

FailureAction ProcessFailurePolicy::onFailure(ProcessFailure failure, std::int64_t nowMs) {
  const auto asCrash = [&] {
    return crashes_.onCrash(nowMs) == AfterCrash::Reload ? FailureAction::Reload : FailureAction::ShowRecoveryPage;
  };
  switch (failure) {
    case ProcessFailure::BrowserExited:
      return FailureAction::Fatal;
    case ProcessFailure::Other:
      return FailureAction::Ignore;
    case ProcessFailure::RendererExited:
      unresponsiveSinceMs_.reset();
      return asCrash();
    case ProcessFailure::RendererUnresponsive:
      if (!unresponsiveSinceMs_ || nowMs - lastUnresponsiveMs_ > kUnresponsiveGapMs) unresponsiveSinceMs_ = nowMs;
      lastUnresponsiveMs_ = nowMs;
      if (nowMs - *unresponsiveSinceMs_ < kUnresponsiveActMs) return FailureAction::Wait;
      unresponsiveSinceMs_.reset();
      return asCrash();
  }
  return FailureAction::Ignore;
}

namespace {
// For an attribute value in double quotes and for a JavaScript string in single quotes inside it.
std::string escapeForAttribute(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // An HTML entity would not do here: the browser decodes the attribute before running it as
      // script, so the quote would come back and end the string. Percent escapes survive both
      // steps.
      case '\'': out += "%27"; break;
      case '\\': out += "%5C"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

std::string recoveryPage(const std::string& reloadUrl) {
  // The text speaks of less than a minute, so it has to change together with kWindowMs.
  return R"(<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Vexmoor</title>
<style>
html, body { margin: 0; height: 100%; background: #04060f; color: #e8f0ff; font: 18px sans-serif; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center; gap: 24px; }
p { max-width: 36em; text-align: center; line-height: 1.5; }
button { font: inherit; padding: 12px 32px; color: #04060f; background: #5cf3ff; border: 0; cursor: pointer; }
</style></head>
<body>
<p id="vx-recovery">L'affichage du jeu s'est arrêté deux fois en moins d'une minute.<br>
Votre progression est enregistrée sur le serveur du jeu.</p>
<button id="vx-reload" autofocus onclick="location.href=')" +
         escapeForAttribute(reloadUrl) + R"('">Recharger</button>
</body></html>
)";
}

}  // namespace vexmoor::app
