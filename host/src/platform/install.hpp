#pragma once
// The platform's installation step for a verified release asset.
#include <cstdint>
#include <string>
#include <vector>

namespace vexmoor::platform {

// Installs the verified asset in place of the running program and restarts it. Returns only on
// failure (false, with a reason in *error); the running program is then left intact.
bool installUpdate(const std::vector<std::uint8_t>& asset, std::string* error);

#ifdef __linux__
// The replace step on its own: writes the asset beside `target` as an executable file, then renames
// it over `target` in one step. On failure `target` is untouched and no temporary file remains.
bool replaceExecutable(const std::vector<std::uint8_t>& asset, const std::string& target, std::string* error);
#endif

}  // namespace vexmoor::platform
