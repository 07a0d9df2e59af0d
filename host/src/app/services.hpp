#pragma once
// The host's services and the builder that turns them, the configuration and the setup step
// into the application description a platform backend runs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vexmoor::app {

// A service of the host. Its script becomes part of the script injected into every page, and
// its handlers are the only host commands a page can reach.
struct HostService {
  std::string name;
  std::string script;
  std::vector<platform::MessageHandler> handlers;
};

// The self-update service: runs in the background, gives the page nothing.
HostService selfUpdateService();

// Native dialogs behind window.alert and window.confirm, plus the marker global by which the
// client knows it runs in the host. `testDialogs` is VEXMOOR_TEST_DIALOGS ("accept" or
// "dismiss" answers every confirmation without showing anything; null shows real dialogs).
HostService dialogService(const std::string& version, const char* testDialogs);

// Process control (exit, restart) for the host's own use; the page is given none of it.
HostService processControlService();

struct HostConfig {
  platform::WindowSettings window;
  std::string applicationId;   // reverse-domain form; names the per-user data folder
  std::string dataHome;        // $XDG_DATA_HOME or ~/.local/share
  std::string cacheHome;       // $XDG_CACHE_HOME or ~/.cache
  std::string startUrl;
  platform::ContentHandler content;
  platform::OperatorRun operatorRun;
  bool automation = false;     // --automation
};

// True for identifiers like "com.vexmoor.client": at least two dot-separated labels of
// letters, digits, '-' and '_', the first starting with a letter.
bool isValidApplicationId(const std::string& id);

// Where per-user data lives: XDG_DATA_HOME when it is an absolute path, else ~/.local/share
// (likewise XDG_CACHE_HOME and ~/.cache). Empty when neither can be found.
std::string userDataHome(const char* xdgDataHome, const char* home);
std::string userCacheHome(const char* xdgCacheHome, const char* home);

// The allocator settings (GLIBC_TUNABLES) the web processes start with: `existing` (the
// player's own, may be null) with, for each of ours it does not name already, large blocks
// taken straight from the system (above 128 kB: a texture's copy or a drawing buffer given back
// to the system when freed, instead of staying in the heap) and two allocation arenas instead of
// one per drawing thread.
std::string withWebProcessMallocTunables(const char* existing);

class AppBuilder {
 public:
  AppBuilder& registerService(HostService service);
  AppBuilder& setup(std::function<void()> step);
  // Checks the configuration and combines the services; nullopt with *error when rejected.
  std::optional<platform::AppDescription> build(HostConfig config, std::string* error) const;
  const std::vector<HostService>& services() const { return services_; }

 private:
  std::vector<HostService> services_;
  std::function<void()> setup_;
};

}  // namespace vexmoor::app
