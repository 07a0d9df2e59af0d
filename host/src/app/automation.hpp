#pragma once
// Where automation may listen: the address a WebDriver gives the program must be a loopback one,
// so that nothing but this machine can drive the player's program.
#include <string>
#include <string_view>

namespace vexmoor::app {

// Checks an inspector address of the form HOST:PORT (HOST an IPv4 address or a bracketed IPv6
// one). Returns an empty string for a numeric loopback address (127.0.0.0/8 or [::1]) with a
// port from 1 to 65535, else why it is refused, naming `variable`.
std::string refuseNonLoopback(std::string_view variable, std::string_view address);

}  // namespace vexmoor::app
