#include "navigation.hpp"

#include <cctype>

namespace vexmoor::app {

namespace {
std::string lower(std::string_view s) {
  // The cast matters: tolower is undefined for negative char values, which bytes above 127 can be.
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

std::string originOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  const std::string_view scheme = url.substr(0, colon);
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const auto c = static_cast<unsigned char>(scheme[i]);
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
  }
  if (url.substr(colon + 1, 2) != "//") return "";
  const std::string_view rest = url.substr(colon + 3);
  // The backslash ends the authority too, since browsers treat it like a slash in http addresses.
  // A port stays part of the origin, so another port is another origin.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.empty()) return "";
  return lower(scheme) + "://" + lower(authority);
}

Navigation decideNavigation(std::string_view url, std::string_view ownOrigin, bool newWindow) {
  const std::string origin = originOf(url);
  // ownOrigin must have the form originOf returns, without a trailing slash, or nothing matches.
  if (!newWindow && !origin.empty() && origin == lower(ownOrigin)) return Navigation::Stay;
  // A user name or password in the address is a classic disguise for where a link leads.
  if ((origin.starts_with("http://") || origin.starts_with("https://")) &&
      origin.find('@') == std::string::npos)
    return Navigation::OpenInBrowser;
  return Navigation::Refuse;
}

Navigation NavigationGate::decide(std::string_view url, bool newWindow) {
  if (recoveryPending_ && !newWindow &&
      (url.starts_with("about:blank") || url.starts_with("data:") || originOf(url) == lower(own_))) {
    recoveryPending_ = false;
    return Navigation::Stay;
  }
  return decideNavigation(url, own_, newWindow);
}

}  // namespace vexmoor::app
