// The host program: read the command line, then start up in a fixed order: register the
// services (self-update, dialogs, process control), install the setup step that starts the
// update task, build the application and run it.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cli.hpp"
#include "app/service_origin.hpp"
#include "app/services.hpp"
#include "config.hpp"
#include "content/table.hpp"
#include "platform/install.hpp"
#include "platform/platform.hpp"
#include "update/task.hpp"

// Test builds (VEXMOOR_TEST_SETTINGS=ON) read a few settings from the environment (dialogs
// answered without showing them, another release server); every other build is made without them.
#ifndef VEXMOOR_TEST_SETTINGS
#define VEXMOOR_TEST_SETTINGS 0
#endif
#if VEXMOOR_TEST_SETTINGS
#define VEXMOOR_TEST_SETTING(name) std::getenv(name)
#else
#define VEXMOOR_TEST_SETTING(name) static_cast<const char*>(nullptr)
#endif

// The packed content table, linked in by the assembler (see content_table.S).
extern "C" const std::uint8_t vexmoor_content_table[];
extern "C" const std::uint8_t vexmoor_content_table_end[];

namespace {

using namespace vexmoor;

int fatal(const std::string& why) {
  const std::string text = std::string(config::kProductName) + " could not run: " + why;
  std::cerr << text << "\n";
  platform::showFatalMessage(text);
  return 1;
}

std::span<const std::uint8_t> embeddedTable() {
  return {vexmoor_content_table, static_cast<std::size_t>(vexmoor_content_table_end - vexmoor_content_table)};
}

// The self-check's own line about the table: every entry decodes to its original size.
platform::CheckLine checkContent(const content::Table& table) {
  std::size_t damaged = 0;
  std::string first;
  std::vector<std::uint8_t> scratch;
  for (const auto& e : table.entries()) {
    std::string error;
    if (!content::Table::decode(e, &scratch, &error)) {
      if (first.empty()) first = error;
      ++damaged;
    }
  }
  if (damaged) return {"content table", "FAILED", std::to_string(damaged) + " damaged entries (" + first + ")"};
  return {"content table", "ok", std::to_string(table.entries().size()) + " entries intact"};
}

int listContent(const content::Table& table) {
  int damaged = 0;
  std::vector<std::uint8_t> scratch;
  for (const auto& e : table.entries()) {
    std::string error;
    if (!content::Table::decode(e, &scratch, &error)) {
      std::cerr << "vexmoor: damaged entry: " << error << "\n";
      ++damaged;
    }
    std::cout << e.path << '\t' << e.contentType << '\t' << e.originalSize << '\t'
              << e.compressed.size() << '\n';
  }
  std::cout.flush();
  if (damaged) std::cerr << "vexmoor: " << damaged << " damaged entries\n";
  return damaged == 0 ? 0 : 1;
}

void printVersion(bool verbose) {
  std::cout << config::kProductName << ' ' << config::kVersion << '\n';
  if (!verbose) return;
  std::cout << "application identifier: " << config::kApplicationId << '\n'
            << "desktop origin: " << config::kDesktopOrigin << '\n'
            << "realtime origin: " << config::kRealtimeOrigin << '\n'
            << "development server: " << config::kDevServerUrl
            << (config::kDevelopmentBuild ? " (--dev)" : " (not in this build)") << '\n'
            << "content origin: " << config::kContentScheme << "://" << config::kContentHost << '\n'
            << "update endpoint: " << (*config::kUpdateEndpoint ? config::kUpdateEndpoint : "(none)")
            << '\n'
            << "test settings: " << (VEXMOOR_TEST_SETTINGS ? "read from the environment" : "none") << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  platform::rememberArguments(argc, argv);
  const auto parsed = app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                            std::getenv("VEXMOOR_DEV"), config::kDevelopmentBuild,
                                            std::getenv("VEXMOOR_SERVICE_URL"));
  if (!parsed.notice.empty()) std::cerr << "vexmoor: " << parsed.notice << "\n";
  if (!parsed.error.empty()) {
    std::cerr << "vexmoor: " << parsed.error << "\nTry 'vexmoor --help' for the options.\n";
    return 2;
  }
  const auto& options = parsed.options;
  switch (options.action) {
    case app::Action::Help:
      std::cout << app::helpText();
      return 0;
    case app::Action::Version:
      printVersion(options.verbose);
      return 0;
    default:
      break;
  }

  std::string error;
  const content::Table table = content::Table::parse(embeddedTable(), &error);
  if (!error.empty()) return fatal(error);
  if (options.action == app::Action::ListContent) return listContent(table);
  // The page's script and style sheet are decoded while the window and the web view's processes
  // start, so their requests are answered from memory. Joined at the end of main.
  std::jthread decodeAhead;
  try {
    decodeAhead = std::jthread([&table] { table.decodeTextAhead(); });
  } catch (const std::system_error&) {
    // No thread: the requests decode their answers themselves.
  }

  platform::OperatorRun operatorRun;
  operatorRun.waitMs = options.waitMs;
  operatorRun.screenshotFile = options.screenshotFile;
  if (options.evalJsFile) {
    std::ifstream in(*options.evalJsFile, std::ios::binary);
    if (!in) {
      std::cerr << "vexmoor: cannot read " << *options.evalJsFile << "\n";
      return 1;
    }
    operatorRun.evalScript = std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The game service the page talks to: the one given at start, else the build's.
  const std::string serviceOrigin = options.serviceOrigin.value_or(config::kDesktopOrigin);
  if (options.selfCheck) {
    operatorRun.selfCheck = true;
    operatorRun.serviceOrigin = serviceOrigin;
    operatorRun.hostChecks.push_back(checkContent(table));
  }

  // 1. The services, in order: self-update, dialogs (with the injected script), process control.
  app::AppBuilder builder;
  // The self-check answers its own alert and confirmation (it asks the page for both).
  builder.registerService(app::selfUpdateService())
      .registerService(app::dialogService(
          config::kVersion, options.selfCheck ? "accept" : VEXMOOR_TEST_SETTING("VEXMOOR_TEST_DIALOGS")))
      .registerService(app::processControlService());
  // A service address given at start reaches the page before its own scripts run.
  if (options.serviceOrigin)
    builder.registerService({"service-address", app::serviceRuntimeScript(*options.serviceOrigin), {}});

  // 2. The setup step: start the update task in the background and return at once.
  //    The data folder keeps the install record and the download in progress; notes go to stderr.
#ifdef _WIN32
  // Windows: the per-user local application data folder, for data and caches alike.
  std::string folderError;
  const std::string dataHome = platform::localAppDataFolder(&folderError);
  const std::string cacheHome = dataHome;
  if (dataHome.empty()) return fatal("cannot find this user's local application data folder: " + folderError);
#else
  const std::string dataHome = app::userDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  const std::string cacheHome = app::userCacheHome(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
#endif
  update::TaskSettings updates{config::kUpdateEndpoint, config::kUpdatePublicKey, config::kVersion,
                               config::kPlatformKey};
  if (const char* endpoint = VEXMOOR_TEST_SETTING("VEXMOOR_TEST_UPDATE_ENDPOINT")) updates.endpoint = endpoint;
  if (const char* key = VEXMOOR_TEST_SETTING("VEXMOOR_TEST_UPDATE_PUBKEY")) updates.pubkeyBase64 = key;
  if (!dataHome.empty()) {
    updates.stateFile = dataHome + "/" + config::kApplicationId + "/update-state";
    updates.downloadFolder = dataHome + "/" + config::kApplicationId;
  }
  // Not found: the name stays empty, and a version in the install record is then never installed again.
  updates.programFile = platform::runningProgramFile(nullptr);
  updates.log = [](const std::string& text) { std::cerr << "vexmoor: " << text << "\n"; };
  builder.setup([updates] { update::startUpdateTask(updates); });
  // An installed update restarts the program once its window has closed, so the web view has
  // written its data (local storage) out.
  platform::setRestartHandler(platform::quitApplication);

  // 3. Build and run.
  app::HostConfig host;
  host.window.label = "main";
  host.window.title = config::kProductName;
  host.applicationId = config::kApplicationId;
  host.dataHome = dataHome;
  host.cacheHome = cacheHome;
  host.startUrl = options.dev ? std::string(config::kDevServerUrl)
                              : std::string(config::kContentScheme) + "://" + config::kContentHost +
                                    "/index.html";
  host.content = [&table](std::string_view path) {
    const auto r = table.serve(path);
    if (r.status == 500) std::cerr << "vexmoor: " << std::string(r.body->begin(), r.body->end());
    return platform::ContentResponse{r.status, std::string(r.contentType), r.body};
  };
  host.operatorRun = std::move(operatorRun);
  host.automation = options.automation;

  auto description = builder.build(std::move(host), &error);
  if (!description) return fatal(error);
  const auto status = platform::runApplication(*description, &error);
  std::string restartError;
  if (platform::restartPending() && !platform::runPendingRestart(&restartError))
    std::cerr << "vexmoor: the update is installed for the next start: " << restartError << "\n";
  // 4. A failure to run is fatal; nothing is retried.
  if (!status) return fatal(error);
  return *status;
}
