#include "services.hpp"

#include <algorithm>
#include <iostream>
#include <set>

#include "channel_script.hpp"
#include "config.hpp"
#include <string_view>
#include <utility>

namespace vexmoor::app {

namespace {

// Makes a single-quoted JavaScript literal. A raw line break would be a syntax error in one, so it
// becomes a backslash and an n; quotes and backslashes get a backslash in front.
std::string jsString(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "'";
}

// Runs at document start in every frame, before any script of the page.
std::string dialogScript(const std::string& version) {
  return R"JS((() => {
  'use strict';
  const channel = window.__vexmoorChannel;
  Object.defineProperty(window, '__VEXMOOR_HOST__', {
    value: Object.freeze({ version: )JS" + jsString(version) + R"JS( }),
    writable: false, enumerable: false, configurable: false,
  });
  const asText = (args) => (args.length === 0 || args[0] === undefined ? '' : String(args[0]));
  window.alert = function alert() {
    const text = asText(arguments);
    if (channel) channel.post('vexmoorAlert', text);
  };
  window.confirm = function confirm() {
    const text = asText(arguments);
    if (!channel) return Promise.resolve(false);
    return channel.ask('vexmoorConfirm', text).then((answer) => answer === true, () => false);
  };
})();
)JS";
}

}  // namespace

// With an empty script and no handlers, this adds nothing to the page when built.
HostService selfUpdateService() { return {"self-update", "", {}}; }

HostService processControlService() { return {"process-control", "", {}}; }

HostService dialogService(const std::string& version, const char* testDialogs) {
  HostService s{"dialogs", dialogScript(version), {}};
  // Any non-empty value suppresses the real dialogs, but only "accept" answers yes; an unknown
  // word acts like "dismiss".
  const bool automatic = testDialogs != nullptr && *testDialogs != '\0';
  const bool accept = automatic && std::string(testDialogs) == "accept";
  s.handlers.push_back({"vexmoorAlert", false,
                        [automatic](const std::string& text, platform::Dialogs& dialogs, auto) {
                          if (automatic) {
                            std::cerr << "[dialog] alert: " << text << "\n";
                          } else {
                            dialogs.message(text);
                          }
                        }});
  // The name must match the channel the script posts to, or confirm in the page resolves to false
  // without asking.
  s.handlers.push_back({"vexmoorConfirm", true,
                        [automatic, accept](const std::string& text, platform::Dialogs& dialogs,
                                            std::function<void(bool)> reply) {
                          if (automatic) {
                            std::cerr << "[dialog] confirm: " << text << " -> "
                                      << (accept ? "yes" : "no") << "\n";
                            reply(accept);
                          } else {
                            // The reply is handed over to the dialog, which gives the answer later
                            // in place of this handler.
                            dialogs.confirm(text, std::move(reply));
                          }
                        }});
  return s;
}

// The identifier becomes a folder name in build, so these rules also keep out slashes and "..",
// whose labels would be empty. Only the first label must start with a letter: "com.7zip" passes,
// while "client" fails for having one label.
bool isValidApplicationId(const std::string& id) {
  int labels = 0;
  std::size_t start = 0;
  // The comparison includes the end of the text so that a trailing dot is caught: for "com." the
  // last pass starts at 4, finds an empty label and refuses it.
  while (start <= id.size()) {
    const std::size_t dot = id.find('.', start);
    const std::size_t end = dot == std::string::npos ? id.size() : dot;
    if (end == start) return false;
    for (std::size_t i = start; i < end; ++i) {
      const char c = id[i];
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
      if (!ok) return false;
    }
    const char first = id[start];
    if (labels == 0 && !((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
    ++labels;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return labels >= 2 && id.size() <= 255;
}

// A relative or empty XDG value is passed over as if unset. With no XDG value and a home of
// "/home/a", the cache folder is "/home/a/.cache". An empty result makes build refuse the
// configuration.
static std::string xdgHome(const char* xdg, const char* home, const char* fallback) {
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  if (home != nullptr && home[0] == '/') return std::string(home) + fallback;
  return "";
}

std::string userDataHome(const char* xdgDataHome, const char* home) {
  return xdgHome(xdgDataHome, home, "/.local/share");
}

std::string userCacheHome(const char* xdgCacheHome, const char* home) {
  return xdgHome(xdgCacheHome, home, "/.cache");
}

std::string withWebProcessMallocTunables(const char* existing) {
  std::string out = existing ? existing : "";
  // the names already set, each tunable being `name=value` and the list `:`-separated
  const auto names = [&out](std::string_view name) {
    for (std::size_t start = 0; start <= out.size();) {
      const std::size_t end = std::min(out.find(':', start), out.size());
      const std::string_view item(out.data() + start, end - start);
      if (item.substr(0, item.find('=')) == name) return true;
      start = end + 1;
    }
    return false;
  };
  for (const auto& [name, value] : {std::pair<std::string_view, std::string_view>{"glibc.malloc.mmap_threshold", "131072"},
                                    {"glibc.malloc.arena_max", "2"}}) {
    if (names(name)) continue;
    if (!out.empty()) out += ':';
    out.append(name).append("=").append(value);
  }
  return out;
}

AppBuilder& AppBuilder::registerService(HostService service) {
  services_.push_back(std::move(service));
  return *this;
}

// Holds a single step: a second call replaces the first.
AppBuilder& AppBuilder::setup(std::function<void()> step) {
  setup_ = std::move(step);
  return *this;
}

std::optional<platform::AppDescription> AppBuilder::build(HostConfig config, std::string* error) const {
  auto reject = [&](std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!isValidApplicationId(config.applicationId)) {
    return reject("the application identifier '" + config.applicationId +
                  "' is not in reverse-domain form (e.g. com.vexmoor.client)");
  }
  if (config.dataHome.empty() || config.cacheHome.empty()) {
    return reject("no per-user data folder: set HOME or XDG_DATA_HOME to an absolute path");
  }
  if (config.startUrl.empty()) return reject("no start page");
  if (!config.content) return reject("no content handler");
  const auto& w = config.window;
  if (w.label.empty() || w.width < w.minWidth || w.height < w.minHeight || w.minWidth <= 0 ||
      w.minHeight <= 0) {
    return reject("the window settings are inconsistent");
  }

  platform::AppDescription app;
  app.applicationId = config.applicationId;
  app.window = config.window;
  app.scheme = config::kContentScheme;
  app.schemeHost = config::kContentHost;
  app.startUrl = config.startUrl;
  app.dataDir = config.dataHome + "/" + config.applicationId;
  app.cacheDir = config.cacheHome + "/" + config.applicationId;
  app.content = std::move(config.content);
  app.setup = setup_;
  app.operatorRun = std::move(config.operatorRun);
  app.automation = config.automation;
  app.productVersion = config::kVersion;
  // The page's channel to the program comes first: the services' scripts use it.
  app.userScript = kChannelScript;
  std::set<std::string> names;
  for (const auto& s : services_) {
    app.userScript += s.script;
    for (const auto& h : s.handlers) {
      if (!names.insert(h.name).second) return reject("two services use the channel " + h.name);
      app.handlers.push_back(h);
    }
  }
  return app;
}

}  // namespace vexmoor::app
