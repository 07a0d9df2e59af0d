#pragma once
// The platform's installation step for a verified release asset.
#include <cstdint>
#include <string>
#include <vector>

namespace vexmoor::platform {

// Installs the verified asset in place of the running program and restarts it. Returns only on
// failure (false, with a reason in *error); the running program is then left intact.
bool installUpdate(const std::vector<std::uint8_t>& asset, std::string* error);

}  // namespace vexmoor::platform
