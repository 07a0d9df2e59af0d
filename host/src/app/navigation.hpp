#pragma once
// Where the web view may go. The page stays on its own origin (the embedded content, or the
// development server with --dev); an http(s) address the page links to or opens goes to the
// system's browser; anything else (file:, data:, other schemes) is refused.
#include <string>
#include <string_view>

namespace vexmoor::app {

enum class Navigation { Stay, OpenInBrowser, Refuse };

// "scheme://authority" of a URL, with scheme and authority in lower case; empty when the URL has
// no authority part (about:, data:, mailto:, ...).
std::string originOf(std::string_view url);

// `newWindow`: window.open or a link with a target; such a request never stays in the view.
Navigation decideNavigation(std::string_view url, std::string_view ownOrigin, bool newWindow);

}  // namespace vexmoor::app
