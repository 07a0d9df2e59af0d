#pragma once
// The game service the page talks to, chosen at start (--service URL, VEXMOOR_SERVICE_URL)
// instead of the origin the client was built with.
#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::app {

// The origin ("http://host:port", lower case, no trailing slash) of an http or https address
// without a user name, path, query or fragment ("/" alone is allowed); nullopt with the reason
// in *error otherwise.
std::optional<std::string> parseServiceOrigin(std::string_view text, std::string* error);

// Run before the page's own scripts: window.vxRuntime names the service's REST base
// (origin + "/api") and its realtime origin.
std::string serviceRuntimeScript(const std::string& origin);

}  // namespace vexmoor::app
