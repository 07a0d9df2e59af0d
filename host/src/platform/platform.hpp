#pragma once
// The seam between the platform-neutral host and its desktop backends (GTK 3 + WebKitGTK on
// Linux, Win32 + WebView2 on Windows).
// A backend creates the window and its web view, serves the private scheme from a content
// handler, injects the user script, routes the page's script messages to their handlers, shows
// native dialogs and runs the main loop. Nothing outside this folder sees toolkit types.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::platform {

struct WindowSettings {
  std::string label;            // "main"
  std::string title;            // "Vexmoor"
  int width = 1280;             // outside full screen, logical pixels
  int height = 800;
  int minWidth = 1024;
  int minHeight = 600;
  bool fullscreen = true;       // at start
  bool centred = true;
  bool resizable = true;
  bool decorations = true;
  bool zoomKeys = false;
};

struct ContentResponse {
  int status = 404;
  std::string contentType;
  std::shared_ptr<const std::vector<std::uint8_t>> body;
};
// Answers a path (as requested, never decoded) of the private origin.
using ContentHandler = std::function<ContentResponse(std::string_view path)>;

// Native dialogs, owned by the backend; text is always shown as plain text.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a message and returns at once.
  virtual void message(const std::string& text) = 0;
  // Asks for a confirmation; `answer` is called once, later, on the main thread.
  virtual void confirm(const std::string& text, std::function<void(bool)> answer) = 0;
};

// A named channel the injected script may post a text to. With `replies`, the page's post
// returns a promise resolved with what the handler passes to `reply`.
struct MessageHandler {
  std::string name;
  bool replies = false;
  std::function<void(const std::string& text, Dialogs& dialogs, std::function<void(bool)> reply)> handle;
};

// A line of the self-check's table that the program found out by itself (outside the page).
struct CheckLine {
  std::string name;
  std::string status;  // "ok", "FAILED" or "not checked"
  std::string detail;
};

// Operator runs that drive the window and then end the program.
struct OperatorRun {
  std::optional<std::string> screenshotFile;  // PNG of the web view after load + waitMs
  std::optional<std::string> evalScript;      // body of an async function; its JSON result to stdout
  bool selfCheck = false;                     // check the page and the web view, print a table
  std::string serviceOrigin;                  // what the self-check's page asks for its CORS answer
  std::vector<CheckLine> hostChecks;          // the self-check's lines found before the window opened
  int waitMs = 3000;
  bool active() const { return screenshotFile || evalScript || selfCheck; }
};

struct AppDescription {
  WindowSettings window;
  // Reverse-domain identifier: one instance per user (a second start brings the first window
  // forward and ends), the program's name for the desktop (its desktop file and icon).
  std::string applicationId;
  std::string iconPath = "/favicon.svg";  // the window's icon, from the content handler
  std::string scheme;           // private scheme of the embedded content, e.g. "vexmoor"
  std::string schemeHost;       // its host, e.g. "app"; the page origin is scheme://host
  std::string startUrl;         // what the web view loads first
  std::string dataDir;          // per-user web view data (local storage, caches)
  std::string cacheDir;
  std::string userScript;       // injected at document start into every frame
  std::vector<MessageHandler> handlers;
  ContentHandler content;
  std::function<void()> setup;  // run once the application is set up, before the window shows
  OperatorRun operatorRun;
  // Automation (WebDriver through WebKitWebDriver): the web view is made controllable by an
  // automation session, and the window stays hidden until the session asks for it.
  bool automation = false;
  std::string productVersion;   // reported to the automation session with the window title
};

// Builds the application and runs its main loop until the window closes (or an operator run
// ends). Returns the exit status; if the application cannot be run at all, returns nullopt
// with the reason in *error.
std::optional<int> runApplication(const AppDescription& app, std::string* error);

// Ends the running application as closing its window does; may be called from any thread.
void quitApplication();

// Process control: end the program, or start it again with the same arguments.
[[noreturn]] void exitProcess(int status);
bool restartProcess(std::string* error);
void rememberArguments(int argc, char** argv);

// Shows the fatal message (already written to standard error) where the player sees it when the
// program has no standard error of its own (Windows, started from the desktop).
void showFatalMessage(const std::string& text);

#ifdef _WIN32
// The user's local application data folder (FOLDERID_LocalAppData); empty, with the reason in
// *error, when Windows gives none.
std::string localAppDataFolder(std::string* error);
#endif

}  // namespace vexmoor::platform
