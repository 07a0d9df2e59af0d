#pragma once
// The operator runs (--screenshot, --eval-js, --self-check), the same on every backend: after the
// page's first load and the wait, take the picture (once the page has drawn a frame) or run the
// script (or the self-check's scripts, around a reload), print what came out and end the program. A page that has not loaded
// within a minute ends the run with status 1. The backend supplies the primitives.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vexmoor::app {

struct OperatorPrimitives {
  // Calls `f` once on the window's thread after `ms` milliseconds.
  std::function<void(int ms, std::function<void()> f)> after;
  // Writes a PNG of the web view to `file`; `done` gets an empty text, or why it failed.
  std::function<void(const std::string& file, std::function<void(const std::string& error)> done)> screenshot;
  // Runs `body` as the body of an async function in the page; `done` gets its result as JSON
  // text, or nullopt and why it failed (it threw, the web view runs no script).
  std::function<void(const std::string& body,
                     std::function<void(std::optional<std::string> json, const std::string& error)> done)>
      evaluate;
  // Loads the start page again.
  std::function<void()> reload;
  // Closes the window; the program ends with `status`.
  std::function<void(int status)> finish;
};

class OperatorDriver {
 public:
  static constexpr int kLoadTimeoutMs = 60000;

  OperatorDriver(const platform::OperatorRun& run, OperatorPrimitives primitives, std::ostream& out, std::ostream& err);

  bool active() const { return run_.active(); }
  // Arms the load time-out; call once the first navigation has been asked for.
  void start();
  // The page finished loading (`ok`) or failed to.
  void onLoadFinished(bool ok, const std::string& uri);

 private:
  enum class Stage { Idle, Loading, Waiting, Acting, Reloading, Done };
  void act();
  void checkPage();
  void checkStorage();
  void report();
  void end(int status);

  platform::OperatorRun run_;
  OperatorPrimitives p_;
  std::ostream& out_;
  std::ostream& err_;
  Stage stage_ = Stage::Idle;
  std::vector<platform::CheckLine> lines_;
  std::string nonce_;
};

// The self-check's table: one line per check, "name", status and detail in columns, then a
// last line "self-check: passed" or "self-check: failed (names)". True when nothing failed
// ("not checked" is not a failure).
bool printCheckTable(const std::vector<platform::CheckLine>& lines, std::ostream& out);

// The self-check's script in the page (the body of an async function): its result is
// {"checks": [{"name", "status", "detail"}, ...]}; `nonce` is stored in local storage for the
// check after the reload.
std::string selfCheckPageScript(const std::string& serviceOrigin, const std::string& nonce);
// After the reload: whether local storage still holds `nonce`.
std::string selfCheckStorageScript(const std::string& nonce);

// Reads the page script's answer into lines; a malformed answer is one FAILED line.
std::vector<platform::CheckLine> readCheckAnswer(const std::string& json);

// The names of the self-check's lines, in the order printed.
const std::vector<std::string>& selfCheckNames();

}  // namespace vexmoor::app
