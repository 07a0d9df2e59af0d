#include "cli.hpp"

#include <charconv>

#include "config.hpp"
#include "service_origin.hpp"

namespace vexmoor::app {

namespace {
// The whole text must be a number: "50ms" stops short of the end and "+5" is not accepted by
// from_chars. A number too large for int is reported through ec, and a minus sign is parsed, hence
// the test for negative values. The upper limit is ten minutes.
bool parseWait(const std::string& text, int* out) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 0 || value > 600000) return false;
  *out = value;
  return true;
}
}  // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args, const char* devEnv, bool developmentBuild,
                             const char* serviceEnv) {
  ParseResult r;
  auto& o = r.options;
  if (devEnv != nullptr && std::string(devEnv) == "1") {
    if (developmentBuild) o.dev = true;
    else r.notice = "VEXMOOR_DEV=1 is ignored: this build is not configured for development";
  }
  bool waitGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        r.error = "option " + a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.action = Action::Help;
    } else if (a == "--version") {
      o.action = Action::Version;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--list-content") {
      o.action = Action::ListContent;
    } else if (a == "--dev") {
      if (!developmentBuild) {
        r.error = "--dev needs a build configured for development (cmake -DVEXMOOR_DEVELOPMENT=ON)";
        return r;
      }
      o.dev = true;
    } else if (a == "--automation") {
      o.automation = true;
    } else if (a == "--screenshot") {
      if (!value(&v)) return r;
      o.screenshotFile = v;
    } else if (a == "--eval-js") {
      if (!value(&v)) return r;
      o.evalJsFile = v;
    } else if (a == "--self-check") {
      o.selfCheck = true;
    } else if (a == "--service") {
      if (!value(&v)) return r;
      o.serviceOrigin = parseServiceOrigin(v, &r.error);
      if (!o.serviceOrigin) return r;
    } else if (a == "--wait-ms") {
      if (!value(&v)) return r;
      if (!parseWait(v, &o.waitMs)) {
        r.error = "--wait-ms needs a whole number of milliseconds from 0 to 600000, not '" + v + "'";
        return r;
      }
      waitGiven = true;
    } else {
      r.error = "unknown option '" + a + "'";
      return r;
    }
  }
  if (!o.serviceOrigin && serviceEnv != nullptr && *serviceEnv != '\0') {
    std::string why;
    o.serviceOrigin = parseServiceOrigin(serviceEnv, &why);
    if (!o.serviceOrigin) {
      r.error = "VEXMOOR_SERVICE_URL: " + why;
      return r;
    }
  }
  const int operatorRuns = (o.screenshotFile ? 1 : 0) + (o.evalJsFile ? 1 : 0) + (o.selfCheck ? 1 : 0);
  if (waitGiven && operatorRuns == 0) {
    r.error = "--wait-ms only applies to --screenshot, --eval-js or --self-check";
  } else if (o.selfCheck && operatorRuns > 1) {
    r.error = "--self-check cannot be combined with --screenshot or --eval-js";
  } else if (o.selfCheck && o.automation) {
    r.error = "--automation cannot be combined with --self-check";
  } else if (o.screenshotFile && o.evalJsFile) {
    r.error = "--screenshot and --eval-js cannot be combined";
  } else if (o.automation && (o.screenshotFile || o.evalJsFile)) {
    r.error = "--automation cannot be combined with --screenshot or --eval-js";
  }
  return r;
}

std::string helpText() {
  std::string t;
  t += "Usage: vexmoor [OPTION]...\n";
  t += "Opens the Vexmoor window with the game client carried inside the program.\n\n";
  t += "Options:\n";
  t += "  --help               show this text and exit\n";
  t += "  --version            print the version (with --verbose: also the build settings)\n";
  t += "  --list-content       check and list the embedded content: path, content type,\n";
  t += "                       original size, compressed size; exit 0 only if every entry\n";
  t += "                       decompresses to its original size\n";
  t += "  --screenshot FILE    open the window, wait until the page has loaded plus the\n";
  t += "                       --wait-ms delay, write a PNG of the web view to FILE and exit\n";
  t += "  --wait-ms N          delay after load for --screenshot/--eval-js (default 3000)\n";
  t += "  --eval-js FILE       (testing) open the window, wait as for --screenshot, run FILE as\n";
  t += "                       the body of an async function in the page, print its result\n";
  t += "                       as JSON and exit (1 if it throws)\n";
  t += "  --self-check         open the window, check what the game needs of this machine\n";
  t += "                       (the page's script, WebGL 2, WebAssembly, local storage, the\n";
  t += "                       dialogs, the game service, the embedded content), print a\n";
  t += "                       table and exit (0 when nothing failed, 1 otherwise)\n";
  t += "  --service URL        talk to the game service at URL (an http:// or https:// origin,\n";
  t += "                       e.g. http://127.0.0.1:3001) instead of " + std::string(config::kDesktopOrigin) + "\n";
  t += "  --automation         (testing) let a WebDriver session drive the program: used by\n";
  t += "                       WebKitWebDriver, which starts it with this option; no window\n";
  t += "                       opens until the session asks for one; it listens on a loopback\n";
  t += "                       address only and says so on standard error\n";
  t += "  --dev                (development builds) load the client from the development server\n";
  t += "                       (" + std::string(config::kDevServerUrl) + ") instead of the embedded content\n\n";
  t += "Environment:\n";
  t += "  VEXMOOR_DEV=1        same as --dev (development builds)\n";
  t += "  VEXMOOR_SERVICE_URL=URL  same as --service URL (the option wins)\n";
  t += "  VEXMOOR_TEST_DIALOGS=accept|dismiss\n";
  t += "                       (test builds only) do not show dialogs: print them to standard\n";
  t += "                       error and answer every confirmation with yes (accept) or no\n";
  t += "                       (dismiss); a Release build always shows the real dialogs\n\n";
  t += "Exit status: 0 on success, 1 on failure, 2 for an unusable command line.\n";
  return t;
}

}  // namespace vexmoor::app
