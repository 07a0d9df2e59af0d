#include "service_origin.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

namespace vexmoor::app {

std::optional<std::string> parseServiceOrigin(std::string_view text, std::string* error) {
  auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = "the service address '" + std::string(text) + "' " + why;
    return std::nullopt;
  };
  std::string lowered;
  for (const char c : text) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = lowered;
  std::string scheme;
  if (rest.starts_with("http://")) scheme = "http";
  else if (rest.starts_with("https://")) scheme = "https";
  else return refuse("is not an http:// or https:// address");
  rest.remove_prefix(scheme.size() + 3);
  if (rest.ends_with("/")) rest.remove_suffix(1);
  if (rest.empty()) return refuse("names no host");
  for (const char c : rest) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '?' || c == '#') return refuse("has a path, query or fragment: give the origin only (e.g. http://127.0.0.1:3000)");
    if (c == '@') return refuse("carries a user name");
    if (!(std::isalnum(u) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_'))
      return refuse("has a character that no host name has");
  }
  // A port, when given, is a number from 1 to 65535 after the host (an IPv6 host is in brackets).
  const auto close = rest.rfind(']');
  const auto colon = rest.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    const std::string_view port = rest.substr(colon + 1);
    if (colon == 0) return refuse("names no host");
    if (port.empty() || port.size() > 5) return refuse("has a bad port");
    long value = 0;
    for (const char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return refuse("has a bad port");
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return refuse("has a port outside 1 to 65535");
  } else if (rest.find(':') != std::string_view::npos && rest.front() != '[') {
    return refuse("has a bad port");
  }
  return scheme + "://" + std::string(rest);
}

std::string serviceRuntimeScript(const std::string& origin) {
  return "Object.defineProperty(window, 'vxRuntime', { value: Object.freeze({ apiBaseUrl: " +
         nlohmann::json(origin + "/api").dump() + ", realtimeOrigin: " + nlohmann::json(origin).dump() +
         " }), writable: false, enumerable: false, configurable: false });\n";
}

}  // namespace vexmoor::app
