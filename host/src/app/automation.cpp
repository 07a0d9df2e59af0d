/*
 * Decides whether an automation address is a numeric loopback one, by splitting it into host and
 * port and checking each strictly. No name is resolved, so a host name such as localhost is
 * refused. An empty result means accepted.
 */
#include "automation.hpp"

#include <charconv>

namespace vexmoor::app {
namespace {

// At most five digits, so the value cannot overflow before it is compared with max. Leading zeros
// are refused because some address parsers read them as octal. *out is written only on success.
bool parseNumber(std::string_view text, unsigned max, unsigned* out) {
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value > max) return false;
  *out = value;
  return true;
}

// Needs exactly four parts: "127.1" fails for lack of a second dot, and "127.0.0.1.5" fails
// because the last part, "1.5", is not a number.
bool isLoopbackIpv4(std::string_view host) {
  unsigned parts[4];
  for (int i = 0; i < 4; ++i) {
    const auto dot = i < 3 ? host.find('.') : host.size();
    if (dot == std::string_view::npos || !parseNumber(host.substr(0, dot), 255, &parts[i])) return false;
    host.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return host.empty() && parts[0] == 127;
}

}  // namespace

std::string refuseNonLoopback(std::string_view variable, std::string_view address) {
  const std::string shown = std::string(variable) + "=" + std::string(address);
  const std::string why = "automation listens on a loopback address only, and " + shown + " ";
  std::string_view host, port;
  if (!address.empty() && address[0] == '[') {
    const auto close = address.find(']');
    // The length is tested before the character after the bracket is read, so "[::1]" alone is
    // refused.
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return why + "is not HOST:PORT";
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
    if (host != "::1") return why + "is not a loopback address (use 127.0.0.1:PORT)";
  } else {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return why + "is not HOST:PORT";
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (!isLoopbackIpv4(host)) return why + "is not a loopback address (use 127.0.0.1:PORT)";
  }
  unsigned number = 0;
  // parseNumber accepts "0", so port 0 is ruled out separately.
  if (!parseNumber(port, 65535, &number) || number == 0) return why + "has no valid port";
  return "";
}

}  // namespace vexmoor::app
