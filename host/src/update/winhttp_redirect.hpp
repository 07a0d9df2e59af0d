#pragma once
// The address a redirect of the WinHTTP transport goes to.
#include <string>

namespace vexmoor::update {

// A Location header resolved against the address it came from. Characters outside ASCII in it
// are escaped as UTF-8 (%C3%A9 for é), which is how a server reads its own paths; what is
// escaped already stays as it is.
std::string resolveLocation(const std::string& base, const std::wstring& location);

// An address in UTF-8 with each byte outside ASCII percent-escaped; the rest left as it is.
std::string escapeNonAscii(const std::string& address);

}  // namespace vexmoor::update
