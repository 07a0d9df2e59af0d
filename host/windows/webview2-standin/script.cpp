#include "script.hpp"

#include <cstdio>
#include <memory>

#include "browser.hpp"

namespace standin {

namespace {

struct Runner {
  std::vector<Json> steps;
  std::size_t next = 0;
  DWORD waitStarted = 0;
  HWND other = nullptr;  // a window of another program, to take the activation away
};

Runner& runner() {
  static Runner r;
  return r;
}

bool readScript(std::vector<Json>* steps) {
  const wchar_t* path = _wgetenv(L"VEXMOOR_WV2_STANDIN_SCRIPT");
  if (!path || !*path) return false;
  FILE* f = _wfopen(path, L"rb");
  if (!f) {
    record({{"call", "script"}, {"error", "cannot read the script " + utf8(path)}});
    return false;
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
    Json step = Json::parse(line, nullptr, false);
    if (step.is_discarded() || !step.is_object() || !step.contains("do") || !step["do"].is_string()) {
      record({{"call", "script"}, {"error", "line " + std::to_string(number) + " is not a step: " + line}});
      return false;
    }
    steps->push_back(std::move(step));
  }
  return true;
}

bool matches(const Json& line, const Json& fields) {
  for (const auto& [key, value] : fields.items())
    if (!line.contains(key) || line[key] != value) return false;
  return true;
}

COREWEBVIEW2_PROCESS_FAILED_KIND failedKind(const std::string& name, bool* known) {
  static const std::pair<const char*, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds[] = {
      {"BROWSER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"RENDER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"RENDER_PROCESS_UNRESPONSIVE", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"FRAME_RENDER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"UTILITY_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"SANDBOX_HELPER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"GPU_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"PPAPI_PLUGIN_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED},
      {"PPAPI_BROKER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED},
      {"UNKNOWN_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
  };
  for (const auto& [n, k] : kinds)
    if (name == n) {
      *known = true;
      return k;
    }
  *known = false;
  return COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
}

Json rectJson(const RECT& r) {
  return {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom},
          {"width", r.right - r.left}, {"height", r.bottom - r.top}};
}

// An icon's size in pixels, as the title bar or Alt+Tab draws it.
Json iconJson(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return nullptr;
  BITMAP bits{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
  const int height = info.hbmColor ? bits.bmHeight : bits.bmHeight / 2;  // a mask alone is twice as high
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return {{"width", bits.bmWidth}, {"height", height}};
}

// The window's icons: those set on it (WM_SETICON), else its class's; and the sizes Windows asks for.
Json iconsJson(HWND w) {
  const auto icon = [w](WPARAM which, int classIndex) {
    auto set = reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, which, 0));
    return set ? set : reinterpret_cast<HICON>(GetClassLongPtrW(w, classIndex));
  };
  const HICON big = icon(ICON_BIG, GCLP_HICON), small = icon(ICON_SMALL, GCLP_HICONSM);
  return {{"big", iconJson(big)},
          {"small", iconJson(small)},
          {"sameIcon", big != nullptr && big == small},
          {"bigSize", {{"width", GetSystemMetrics(SM_CXICON)}, {"height", GetSystemMetrics(SM_CYICON)}}},
          {"smallSize", {{"width", GetSystemMetrics(SM_CXSMICON)}, {"height", GetSystemMetrics(SM_CYSMICON)}}}};
}

void recordWindow(HWND w) {
  wchar_t title[256]{};
  GetWindowTextW(w, title, 256);
  RECT outer{}, client{};
  GetWindowRect(w, &outer);
  GetClientRect(w, &client);
  MONITORINFO mi{sizeof(MONITORINFO)};
  GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
  const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  using DpiFn = UINT(WINAPI*)(HWND);
  const auto dpiFor = reinterpret_cast<DpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  record({{"call", "window"},
          {"title", utf8(title)},
          {"rect", rectJson(outer)},
          {"client", rectJson(client)},
          {"monitor", rectJson(mi.rcMonitor)},
          {"workArea", rectJson(mi.rcWork)},
          {"caption", (style & WS_CAPTION) == WS_CAPTION},
          {"thickFrame", (style & WS_THICKFRAME) != 0},
          {"visible", IsWindowVisible(w) != FALSE},
          {"iconic", IsIconic(w) != FALSE},
          {"zoomed", IsZoomed(w) != FALSE},
          {"foreground", GetForegroundWindow() == w},
          {"dpi", dpiFor ? dpiFor(w) : 96},
          {"icons", iconsJson(w)}});
}

// The program's message box on this thread, if one is open.
HWND openDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM out) -> BOOL {
        wchar_t cls[16]{};
        GetClassNameW(w, cls, 16);
        if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// What the player reads in the message box: its title, its text and its buttons.
Json dialogJson(HWND dialog) {
  Json texts = Json::array(), buttons = Json::array();
  struct Found {
    Json* texts;
    Json* buttons;
  } found{&texts, &buttons};
  EnumChildWindows(
      dialog,
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        wchar_t cls[16]{}, text[1024]{};
        GetClassNameW(w, cls, 16);
        GetWindowTextW(w, text, 1024);
        if (!*text) return TRUE;
        (_wcsicmp(cls, L"Button") == 0 ? f->buttons : f->texts)->push_back(utf8(text));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  wchar_t title[256]{};
  GetWindowTextW(dialog, title, 256);
  return {{"call", "dialog"}, {"title", utf8(title)}, {"text", texts}, {"buttons", buttons}};
}

void fail(const std::string& why) {
  record({{"call", "script"}, {"error", why}});
  runner().next = runner().steps.size();
}

void run();

// Runs the next step now or, while it waits, again a moment later.
void again(unsigned ms) { postAfter(ms, run); }

void step();

// A step the script gets wrong (a value of the wrong type) ends the script, not the program.
void run() {
  try {
    step();
  } catch (const std::exception& e) {
    fail(std::string("the step ") + runner().steps[runner().next].dump() + " is malformed: " + e.what());
  }
}

void step() {
  Runner& r = runner();
  while (r.next < r.steps.size()) {
    const Json& step = r.steps[r.next];
    const std::string what = step["do"];
    const DWORD now = GetTickCount();
    if (r.waitStarted == 0) {
      Json line = step;
      line["call"] = "script";
      record(line);
      r.waitStarted = now;
    }
    const DWORD waited = now - r.waitStarted;
    const unsigned timeout = step.value("timeoutMs", 20000u);
    Controller* controller = live().controller;
    WebView* view = controller ? controller->view.get() : nullptr;
    auto needView = [&] {
      if (view) return true;
      fail("\"" + what + "\" needs the web view, which the program has not created (or has closed)");
      return false;
    };

    if (what == "mark") {
      // Only recorded: a place in the log for the test to find.
    } else if (what == "wait") {
      if (waited < step.value("ms", 0u)) return again(step.value("ms", 0u) - waited);
    } else if (what == "wait-for" || what == "wait-file") {
      bool done = false;
      if (what == "wait-for") {
        std::size_t count = 0;
        for (const auto& line : recorded()) count += matches(line, step.value("match", Json::object())) ? 1 : 0;
        done = count >= step.value("count", 1u);
      } else {
        done = GetFileAttributesW(wide(step.value("path", "")).c_str()) != INVALID_FILE_ATTRIBUTES;
      }
      if (!done && waited < timeout) return again(20);
      if (!done) return fail("timed out waiting for " + step.dump());
    } else if (what == "answer-dialog") {
      // The player reads the program's message box and presses one of its buttons.
      const HWND dialog = openDialog();
      if (!dialog && waited < timeout) return again(20);
      if (!dialog) return fail("no message box opened");
      record(dialogJson(dialog));
      const std::string button = step.value("button", "OK");
      const int id = button == "OK" ? IDOK : button == "Cancel" ? IDCANCEL : button == "Yes" ? IDYES : IDNO;
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    } else if (what == "hold-injection" || what == "release-injection") {
      // Held before the web view exists, the hold applies to it once made.
      live().holdInjection = what == "hold-injection";
      if (view) view->holdInjection(live().holdInjection);
    } else if (what == "navigate" || what == "frame-navigate") {
      if (!needView()) return;
      view->pageNavigates(step.value("uri", ""), what == "frame-navigate");
    } else if (what == "new-window") {
      if (!needView()) return;
      view->pageOpensWindow(step.value("uri", ""));
    } else if (what == "web-message") {
      if (!needView()) return;
      const std::string source = step.value("source", "");
      if (step.contains("string")) {
        const std::string text = step["string"];
        view->pagePostsMessage(source, Json(text).dump(), text);
      } else {
        view->pagePostsMessage(source, step.value("json", Json()).dump(), std::nullopt);
      }
    } else if (what == "process-failed") {
      if (!needView()) return;
      bool known = false;
      const auto kind = failedKind(step.value("kind", ""), &known);
      if (!known) return fail("no such process-failed kind: " + step.value("kind", ""));
      const bool hung = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
      view->processFails(kind, hung ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
                         step.value("exitCode", hung ? 0 : 1));
    } else if (what == "key") {
      if (!needView()) return;
      const std::string kind = step.value("kind", "KEY_DOWN");
      const auto k = kind == "KEY_UP"          ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP
                     : kind == "SYSTEM_KEY_DOWN" ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN
                     : kind == "SYSTEM_KEY_UP"   ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP
                                                 : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
      controller->keyPressed(step.value("virtualKey", 0u), k, step.value("repeat", false), step.value("ctrl", false),
                             step.value("alt", false));
    } else if (what == "set") {
      if (!needView()) return;
      if (step.contains("navigateToStringUri")) view->navigateToStringUri = step["navigateToStringUri"];
      if (step.contains("browserExitMs")) live().browserExitMs = step["browserExitMs"];
    } else if (what == "window" || what == "minimise" || what == "restore" || what == "activate" ||
               what == "deactivate" || what == "resize" || what == "close") {
      if (!needView()) return;
      const HWND w = controller->parent();
      if (what == "window") {
        recordWindow(w);
      } else if (what == "minimise") {
        ShowWindow(w, SW_MINIMIZE);
      } else if (what == "restore") {
        ShowWindow(w, SW_RESTORE);
      } else if (what == "deactivate") {
        if (!r.other)
          r.other = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64,
                                    nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(r.other);
        SetActiveWindow(r.other);
        SetFocus(r.other);
      } else if (what == "activate") {
        SetForegroundWindow(w);
        SetActiveWindow(w);
        if (r.other) DestroyWindow(r.other);
        r.other = nullptr;
      } else if (what == "resize") {
        SetWindowPos(w, nullptr, 0, 0, step.value("width", 0), step.value("height", 0), SWP_NOMOVE | SWP_NOZORDER);
      } else {
        PostMessageW(w, WM_CLOSE, 0, 0);
      }
    } else {
      return fail("no such step: " + what);
    }
    r.waitStarted = 0;
    ++r.next;
  }
}

}  // namespace

void startScript() {
  Runner& r = runner();
  if (!readScript(&r.steps)) return;
  post(run);
}

}  // namespace standin
