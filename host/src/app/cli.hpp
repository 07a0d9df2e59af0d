#pragma once
// The command line of the host program.
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"

namespace vexmoor::app {

enum class Action { Run, Help, Version, ListContent };

struct Options {
  Action action = Action::Run;
  bool verbose = false;       // --version --verbose also prints the build settings
  bool dev = false;           // load the development server instead of the embedded content
  bool automation = false;    // accept a WebDriver session (the window opens when one starts)
  std::optional<std::string> screenshotFile;
  std::optional<std::string> evalJsFile;
  bool selfCheck = false;     // check the page and the web view, print a table, exit 0 or 1
  std::optional<std::string> serviceOrigin;  // --service: the game service's origin
  int waitMs = 3000;
};

struct ParseResult {
  Options options;
  std::string error;          // non-empty: the command line is unusable (exit status 2)
  std::string notice;         // non-empty: something asked for is ignored (for standard error)
};

// `devEnv` is the value of VEXMOOR_DEV (null when unset); "1" turns development mode on, in a
// build configured for development only: elsewhere --dev is an error and VEXMOOR_DEV=1 is
// ignored with a notice.
// `serviceEnv` is VEXMOOR_SERVICE_URL (null when unset), taken when --service is not given.
ParseResult parseCommandLine(const std::vector<std::string>& args, const char* devEnv,
                             bool developmentBuild = config::kDevelopmentBuild, const char* serviceEnv = nullptr);

std::string helpText();

}  // namespace vexmoor::app
