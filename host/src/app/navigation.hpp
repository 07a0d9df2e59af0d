#pragma once
// Where the web view may go. The page stays on its own origin (the embedded content, or the
// development server with --dev); an http(s) address the page links to or opens goes to the
// system's browser; anything else (file:, data:, other schemes) is refused.
#include <string>
#include <string_view>
#include <utility>

namespace vexmoor::app {

enum class Navigation { Stay, OpenInBrowser, Refuse };

// "scheme://authority" of a URL, with scheme and authority in lower case; empty when the URL has
// no authority part (about:, data:, mailto:, ...).
std::string originOf(std::string_view url);

// `newWindow`: window.open or a link with a target; such a request never stays in the view.
Navigation decideNavigation(std::string_view url, std::string_view ownOrigin, bool newWindow);

// The navigation decision of a window that may show its own recovery page: a page given to the
// web view as text is reported under whatever address the engine gives it (about:blank, a data:
// address, the base address it was given), so the one navigation after the window asked for it
// is let through whatever its address; every other navigation is decided as above.
class NavigationGate {
 public:
  explicit NavigationGate(std::string ownOrigin) : own_(std::move(ownOrigin)) {}
  void expectRecoveryPage() { recoveryPending_ = true; }
  Navigation decide(std::string_view url, bool newWindow);
  const std::string& ownOrigin() const { return own_; }

 private:
  std::string own_;
  bool recoveryPending_ = false;
};

}  // namespace vexmoor::app
