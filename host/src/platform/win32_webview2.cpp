// The Win32 + WebView2 backend: one window holding one WebView2 web view. The WebView2 loader
// (WebView2Loader.dll, shipped beside the program) is loaded at start, so a machine without it or
// without the WebView2 runtime gets the fatal message instead of a loader error from Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include "WebView2.h"
#include "webview2_uuids.hpp"  // __uuidof for the SDK's interfaces (generated from WebView2.h)

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/navigation.hpp"
#include "app/recovery.hpp"
#include "platform.hpp"
#include "win32_text.hpp"

namespace vexmoor::platform {

using Microsoft::WRL::ComPtr;

namespace {

// Runs a function posted from anywhere on the window's thread.
constexpr UINT kRunPosted = WM_APP + 1;
// windowProc tells the waits apart by these ids and stops a timer when it fires, so each one is a
// single wait. The start timer covers creating the web view; the other two serve operator runs.
constexpr UINT_PTR kStartTimer = 1;
constexpr UINT_PTR kOperatorTimer = 2;
constexpr UINT_PTR kOperatorLoadTimer = 3;
// The web view has this long to come up; then the start fails instead of hanging.
constexpr UINT kStartTimeoutMs = 60000;
constexpr UINT kOperatorLoadTimeoutMs = 60000;

// A COM object implementing one of the SDK's completion or event handler interfaces with a
// function; its Invoke takes the interface's own parameters.
template <typename T>
struct InvokeOf;
// Takes the parameter types out of the type of &I::Invoke. For Invoke(HRESULT, LPCWSTR) Args is
// std::tuple<HRESULT, LPCWSTR>, which Handler unpacks again to declare the same method.
template <typename C, typename... A>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE C::*)(A...)> {
  using Args = std::tuple<A...>;
};

// What every object handed to the web view needs: a reference count, and an interface lookup in
// which IUnknown answers with the first interface and each listed interface with itself.
template <typename First, typename... More>
class ComObject : public First, public More... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result of this decrement decides, not a second read of refs_: by then another thread may
    // have changed the count or deleted the object.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // With several interfaces the object has several IUnknown parts, and COM requires one answer
    // for its identity, so IUnknown goes through First. The fold below stops at the first match.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(First)) {
      *out = static_cast<First*>(this);
    } else {
      (void)((riid == __uuidof(More) ? (*out = static_cast<More*>(this), true) : false) || ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  ComObject() = default;
  // Virtual, so that "delete this" in Release also destroys the members of the derived class.
  virtual ~ComObject() = default;

 private:
  // Starts at 1 for the creator, so a new object goes into a ComPtr with Attach. Plain assignment
  // would count a second reference and the object would not be freed.
  std::atomic<ULONG> refs_{1};
};

template <typename I, typename Args>
class Handler;
// The stored function, with what it captured, lives until the last Release. The handlers in this
// backend capture the Backend as a plain pointer, so it must outlive the web view's callbacks.
template <typename I, typename... A>
class Handler<I, std::tuple<A...>> final : public ComObject<I> {
 public:
  explicit Handler(std::function<HRESULT(A...)> f) : f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
    try {
      return f_(args...);
    } catch (...) {
      return E_FAIL;  // nothing may be thrown into the web view
    }
  }

 private:
  std::function<HRESULT(A...)> f_;
};

template <typename I, typename F>
ComPtr<I> handler(F&& f) {
  ComPtr<I> out;
  out.Attach(new Handler<I, typename InvokeOf<decltype(&I::Invoke)>::Args>(std::forward<F>(f)));
  return out;
}

// The receiver of a COM string frees it with CoTaskMemFree, so it must come from CoTaskMemAlloc.
// The terminator is copied too: "vexmoor" takes (7 + 1) * 2 = 16 bytes. If memory runs out *out is
// null, which the getters turn into E_OUTOFMEMORY.
std::wstring coString(const std::wstring& s, LPWSTR* out) {
  const std::size_t bytes = (s.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out) std::memcpy(*out, s.c_str(), bytes);
  return s;
}

// The other direction: takes over a string the web view allocated, frees it and returns UTF-8. The
// pointer must not be used afterwards; null gives an empty string.
std::string takeCoString(LPWSTR s) {
  if (!s) return "";
  std::string out = narrow(s);
  CoTaskMemFree(s);
  return out;
}

// The private scheme (vexmoor://app): secure, with an authority part, so the page's origin is
// exactly "vexmoor://app" as on Linux (the game service's CORS allow-list names it).
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* value) override {
    coString(name_, value);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

 private:
  std::wstring name_;
};

// The environment's options: the browser version the SDK was made for, and the private scheme.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  EnvironmentOptions(std::wstring targetVersion, ComPtr<ICoreWebView2CustomSchemeRegistration> scheme)
      : target_(std::move(targetVersion)), scheme_(std::move(scheme)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return empty(value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return empty(value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    coString(target_, value);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    // The caller frees the array and releases its entry, so the array is CoTaskMem memory and the
    // entry gets a reference of its own. Without AddRef the registration would be released once
    // too often.
    auto** list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!list) return E_OUTOFMEMORY;
    list[0] = scheme_.Get();
    list[0]->AddRef();
    *count = 1;
    *out = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  static HRESULT empty(LPWSTR* value) {
    coString(L"", value);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  std::wstring target_;
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
};

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using RuntimeVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// The number stays in the result even when there is a text, since the text varies with the
// system's language: "<text> (0x80004005)", or "0x80004005" alone.
std::string hresultText(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text = n && buffer ? narrow(buffer) : "";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

// The page's channels: the injected script gives the page `window.webkit.messageHandlers.<name>`
// (the form the shared dialog script uses) on top of WebView2's web messages. A message is
// "<name>\n<id>\n<text>"; a channel with replies gets {"vexmoorReply": id, "value": answer} back.
std::string channelScript(const std::vector<MessageHandler>& handlers) {
  std::string list;
  for (const auto& h : handlers) {
    // JSON quoting makes the name a valid script string even if it holds quotes. An entry reads
    // ["ask", true], and the comma after the last one is allowed in an array. A name must have no
    // line break, as receive splits at the first one.
    list += "[" + nlohmann::json(h.name).dump() + ", " + (h.replies ? "true" : "false") + "],";
  }
  // Runs before the page's own scripts. Id 0 marks a post without a reply; ids from 1 are keys in
  // pending until the reply arrives. The frozen objects and the fixed property keep the page from
  // swapping the channels.
  return R"JS((() => {
  'use strict';
  const view = window.chrome && window.chrome.webview;
  if (!view) return;
  const pending = new Map();
  let next = 1;
  view.addEventListener('message', (event) => {
    const d = event.data;
    if (!d || typeof d.vexmoorReply !== 'number') return;
    const resolve = pending.get(d.vexmoorReply);
    if (resolve) { pending.delete(d.vexmoorReply); resolve(d.value === true); }
  });
  const handlers = {};
  for (const [name, replies] of [)JS" + list + R"JS(]) {
    handlers[name] = Object.freeze({
      postMessage(text) {
        const id = replies ? next++ : 0;
        view.postMessage(name + '\n' + id + '\n' + String(text));
        if (!replies) return undefined;
        return new Promise((resolve) => pending.set(id, resolve));
      },
    });
  }
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
    writable: false, enumerable: false, configurable: false,
  });
})();
)JS";
}

// The state of the one window, used on the window's thread. The start runs through callbacks:
// runApplication asks for the environment, onEnvironment for the controller, and onController
// wires the events and shows the window. fail and finish both end the run by destroying the
// window.
struct Backend final : Dialogs {
  explicit Backend(const AppDescription& a) : app(a) {}

  // Held by reference, so the caller's description must outlive the run.
  const AppDescription& app;
  HWND window = nullptr;
  std::wstring className;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  app::CrashRecovery crashes;
  std::string ownOrigin;
  std::string failure;          // why the start failed (the window then closes)
  bool started = false;         // the web view is up and the window shows
  bool fullscreen = false;
  bool loaded = false;
  bool operatorStarted = false;
  // Lets one data: navigation through, the recovery page's own; the NavigationStarting handler
  // clears it again.
  bool showingRecovery = false;
  WINDOWPLACEMENT placement{sizeof(WINDOWPLACEMENT)};
  int exitStatus = 0;

  // A window message carries a pointer, not a function object, so the function goes on the heap.
  // Once posted it belongs to windowProc, which runs and frees it. If there is no window or the
  // queue refuses the message, it is freed here without running.
  void post(std::function<void()> f) {
    auto* held = new std::function<void()>(std::move(f));
    if (!window || !PostMessageW(window, kRunPosted, 0, reinterpret_cast<LPARAM>(held))) delete held;
  }

  // Dialogs are shown after the message's handler has returned, so the page's call returns at
  // once; the answer is given on this (the window's) thread.
  void message(const std::string& text) override {
    post([this, text] {
      MessageBoxW(window, widen(text).c_str(), widen(app.window.title).c_str(), MB_OK | MB_ICONINFORMATION);
    });
  }

  void confirm(const std::string& text, std::function<void(bool)> answer) override {
    post([this, text, answer = std::move(answer)] {
      // Return answers yes (the default button); Escape and closing the dialog answer no.
      const int r = MessageBoxW(window, widen(text).c_str(), widen(app.window.title).c_str(),
                                MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1);
      answer(r == IDOK);
    });
  }

  // The first reason stays when more follow. DestroyWindow sends WM_DESTROY before it returns,
  // which clears window and posts the quit message, so a second call finds nothing to destroy.
  // runApplication then returns the reason.
  void fail(std::string why) {
    if (failure.empty()) failure = std::move(why);
    if (window) DestroyWindow(window);
  }

  // For a run that did start: failure stays empty, so runApplication returns this status instead
  // of an error.
  void finish(int status) {
    exitStatus = status;
    if (window) DestroyWindow(window);
  }

  double scale() const {
    using DpiFn = UINT(WINAPI*)(HWND);
    // Looked up at run time because older Windows versions lack the function. Without it, or
    // without a window yet, 96 dots per inch stands, which is scale 1.0; 144 gives 1.5.
    static const auto dpiFor = reinterpret_cast<DpiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = dpiFor && window ? dpiFor(window) : 96;
    return dpi ? dpi / 96.0 : 1.0;
  }

  void setFullscreen(bool on) {
    if (on == fullscreen || !window) return;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    if (on) {
      MONITORINFO mi{sizeof(MONITORINFO)};
      // The placement is saved while the window still has its frame, and a failure returns before
      // the window has changed, so the fullscreen flag stays right.
      if (!GetWindowPlacement(window, &placement) ||
          !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi))
        return;
      // Without the caption and border bits the client area can cover the whole monitor. Windows
      // applies the changed style to the frame at the SetWindowPos with SWP_FRAMECHANGED.
      SetWindowLongPtrW(window, GWL_STYLE, style & ~WS_OVERLAPPEDWINDOW);
      SetWindowPos(window, HWND_TOP, mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right - mi.rcMonitor.left,
                   mi.rcMonitor.bottom - mi.rcMonitor.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
      SetWindowLongPtrW(window, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
      // Brings back the position, size and maximised state saved on the way in. The call after it
      // moves nothing; it makes Windows work out the frame again for the restored style.
      SetWindowPlacement(window, &placement);
      SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    fullscreen = on;
  }

  void fitView() {
    // WM_SIZE also arrives before the controller exists; onController calls this once itself to
    // make up for it.
    if (!controller || !window) return;
    RECT r{};
    GetClientRect(window, &r);
    controller->put_Bounds(r);
  }

  void openInBrowser(const std::string& uri) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window, L"open", widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) std::cerr << "vexmoor: could not open " << uri << " in the browser (error " << result << ")\n";
  }

  // The page stays on its own origin; http(s) links and window.open go to the system's browser;
  // anything else is refused and logged. True when the view may go there itself.
  bool navigate(const std::string& uri, bool newWindow) {
    switch (app::decideNavigation(uri, ownOrigin, newWindow)) {
      case app::Navigation::Stay:
        return true;
      case app::Navigation::OpenInBrowser:
        std::cerr << "vexmoor: opening " << uri << " in the browser\n";
        openInBrowser(uri);
        return false;
      case app::Navigation::Refuse:
        std::cerr << "vexmoor: refused to open " << (uri.size() > 200 ? uri.substr(0, 200) + "..." : uri) << "\n";
        return false;
    }
    return false;
  }

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR rawUri = nullptr;
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&rawUri))) return;
    const std::string uri = takeCoString(rawUri);
    const std::string prefix = app.scheme + "://" + app.schemeHost + "/";
    ContentResponse r;
    if (uri.starts_with(prefix)) {
      std::string path = uri.substr(prefix.size() - 1);
      path = path.substr(0, path.find_first_of("?#"));
      r = app.content(path);
    }
    if (!r.body) r.body = std::make_shared<const std::vector<std::uint8_t>>();
    if (r.contentType.empty()) r.contentType = "text/plain; charset=utf-8";
    ComPtr<IStream> stream;
    // The stream makes its own copy of the bytes, so the shared body need not outlive this call.
    stream.Attach(SHCreateMemStream(r.body->empty() ? nullptr : r.body->data(), static_cast<UINT>(r.body->size())));
    const wchar_t* reason = r.status == 200 ? L"OK" : r.status == 404 ? L"Not Found" : L"Internal Server Error";
    const std::wstring headers = L"Content-Type: " + widen(r.contentType);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (stream && SUCCEEDED(environment->CreateWebResourceResponse(stream.Get(), r.status, reason, headers.c_str(), &response)))
      args->put_Response(response.Get());
  }

  void receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR rawSource = nullptr, rawText = nullptr;
    if (FAILED(args->get_Source(&rawSource))) return;
    const std::string source = takeCoString(rawSource);
    // Only the page of the program's own origin reaches the host's channels.
    if (app::originOf(source) != ownOrigin) return;
    if (FAILED(args->TryGetWebMessageAsString(&rawText))) return;
    const std::string text = takeCoString(rawText);
    // The first two line breaks separate, later ones belong to the text: "note\n0\nline one\nline
    // two" gives the name "note", id 0 and a body of two lines. With fewer than two the message is
    // dropped.
    const auto first = text.find('\n');
    const auto second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    if (second == std::string::npos) return;
    const std::string name = text.substr(0, first);
    long long id = 0;
    try {
      // std::stoll throws when there is no number or it does not fit a long long; the message is
      // then dropped.
      id = std::stoll(text.substr(first + 1, second - first - 1));
    } catch (...) {
      return;
    }
    const std::string body = text.substr(second + 1);
    for (const auto& h : app.handlers) {
      if (h.name != name) continue;
      if (!h.replies) {
        h.handle(body, *this, [](bool) {});
        return;
      }
      // Exactly one answer per message, on this thread, even if the handler drops the callback.
      struct Once {
        Backend* b;
        long long id;
        bool done = false;
        ~Once() { answer(false); }
        void answer(bool yes) {
          if (done) return;
          done = true;
          if (!b->view) return;
          const std::wstring json = L"{\"vexmoorReply\":" + std::to_wstring(id) + L",\"value\":" + (yes ? L"true" : L"false") + L"}";
          b->view->PostWebMessageAsJson(json.c_str());
        }
      };
      auto once = std::make_shared<Once>(Once{this, id});
      h.handle(body, *this, [once](bool yes) { once->answer(yes); });
      return;
    }
  }

  void onRendererGone(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // The whole browser process is gone, and the view with it, so there is nothing left to reload;
    // the run ends with status 1.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      std::cerr << "vexmoor: the web view's browser process ended; closing the window\n";
      finish(1);
      return;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
      return;
    const char* why = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE ? "stopped responding" : "crashed";
    // GetTickCount64 counts milliseconds since the system started, so setting the clock does not
    // disturb the time between two crashes.
    if (crashes.onCrash(static_cast<std::int64_t>(GetTickCount64())) == app::AfterCrash::Reload) {
      std::cerr << "vexmoor: the page's renderer " << why << "; reloading the page\n";
      view->Navigate(widen(app.startUrl).c_str());
    } else {
      std::cerr << "vexmoor: the page's renderer " << why << " again within a minute; showing the recovery page\n";
      // Set before the call, because NavigateToString arrives at NavigationStarting as a data:
      // address, and without the flag navigate would judge it like one from the page.
      showingRecovery = true;
      view->NavigateToString(widen(app::recoveryPage(app.startUrl)).c_str());
    }
  }

  void takeScreenshot() {
    const auto& file = *app.operatorRun.screenshotFile;
    ComPtr<IStream> stream;
    if (FAILED(SHCreateStreamOnFileEx(widen(file).c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE,
                                      FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream))) {
      std::cerr << "vexmoor: could not write " << file << "\n";
      finish(1);
      return;
    }
    // The capture ends later, on this thread. The lambda holds the stream, which keeps the file
    // open until the image is written, and then finish ends the run. If the request itself is
    // refused, the check below ends it.
    const HRESULT hr = view->CapturePreview(
        COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.Get(),
        handler<ICoreWebView2CapturePreviewCompletedHandler>([this, stream, file](HRESULT result) {
          if (FAILED(result)) std::cerr << "vexmoor: could not take the screenshot: " << hresultText(result) << "\n";
          finish(FAILED(result) ? 1 : 0);
          return S_OK;
        }).Get());
    if (FAILED(hr)) {
      std::cerr << "vexmoor: could not take the screenshot: " << hresultText(hr) << "\n";
      finish(1);
    }
  }

  void evaluateScript() {
    // The wrapper allows "return" and "await" in the script, and the line break before the closing
    // brace keeps a final // comment from swallowing it. awaitPromise waits for the function's
    // promise, and returnByValue asks for the result as JSON.
    const nlohmann::json params = {{"expression", "(async () => {\n" + *app.operatorRun.evalScript + "\n})()"},
                                   {"awaitPromise", true},
                                   {"returnByValue", true}};
    const HRESULT hr = view->CallDevToolsProtocolMethod(
        L"Runtime.evaluate", widen(params.dump()).c_str(),
        handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([this](HRESULT result, LPCWSTR json) {
          // Parses without exceptions: bad or missing text gives a discarded value. A script that
          // throws is not a failed call, so exceptionDetails in the answer is tested as well.
          nlohmann::json answer = nlohmann::json::parse(json ? narrow(json) : "", nullptr, false);
          if (FAILED(result) || answer.is_discarded() || answer.contains("exceptionDetails")) {
            std::cerr << "vexmoor: the script failed: "
                      << (FAILED(result) ? hresultText(result) : answer.is_discarded() ? "no answer" : answer["exceptionDetails"].dump())
                      << "\n";
            finish(1);
            return S_OK;
          }
          // For "return 1 + 1" the answer holds {"result": {"type": "number", "value": 2}} and 2
          // is printed. A script that returns nothing has no "value", and null is printed.
          const auto& value = answer["result"];
          std::cout << (value.contains("value") ? value["value"].dump() : "null") << std::endl;
          finish(0);
          return S_OK;
        }).Get());
    if (FAILED(hr)) {
      std::cerr << "vexmoor: the script failed: " << hresultText(hr) << "\n";
      finish(1);
    }
  }

  bool operatorRun() const { return app.operatorRun.screenshotFile || app.operatorRun.evalScript; }

  HRESULT onController(HRESULT result, ICoreWebView2Controller* created);
  HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* created);
};

// How windowProc finds its Backend. Set before the window is created, since messages arrive during
// creation, and cleared once the web view is released.
Backend* running = nullptr;
// A copy of the handle for quitApplication, which may run on another thread; hence atomic.
std::atomic<HWND> runningWindow{nullptr};

template <typename Args>
std::string uriOf(Args* args) {
  LPWSTR raw = nullptr;
  return SUCCEEDED(args->get_Uri(&raw)) ? takeCoString(raw) : std::string();
}

// The last step of the start, and its order matters: the filter, the event handlers and the
// document script are in place before Navigate, or the first page could load without them. S_OK is
// returned on failure too, because fail has already recorded it.
HRESULT Backend::onController(HRESULT result, ICoreWebView2Controller* created) {
  if (FAILED(result) || !created) {
    fail("cannot create the web view: " + hresultText(FAILED(result) ? result : E_FAIL));
    return S_OK;
  }
  controller = created;
  if (FAILED(controller->get_CoreWebView2(&view)) || !view) {
    fail("cannot create the web view");
    return S_OK;
  }
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(&settings))) {
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  }
  EventRegistrationToken token{};
  const std::wstring filter = widen(app.scheme + "://" + app.schemeHost + "/*");
  if (FAILED(view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
    fail("cannot serve the embedded content to the web view");
    return S_OK;
  }
  view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        serve(args);
        return S_OK;
      }).Get(),
      &token);
  view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        receive(args);
        return S_OK;
      }).Get(),
      &token);
  // One handler for the page and its frames, so both follow the same rules. The web view goes on
  // with the navigation unless it is cancelled.
  auto onNavigation = handler<ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        const std::string uri = uriOf(args);
        if (showingRecovery && uri.starts_with("data:")) {
          showingRecovery = false;  // the recovery page this program put there itself
          return S_OK;
        }
        if (!navigate(uri, false)) args->put_Cancel(TRUE);
        return S_OK;
      });
  view->add_NavigationStarting(onNavigation.Get(), &token);
  view->add_FrameNavigationStarting(onNavigation.Get(), &token);
  // The one window never makes another: what a new window would show goes to the browser or is
  // refused.
  view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>([this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Left unhandled, the event would have the web view open a window of its own. The result
        // of navigate is not needed: whatever it decides, no window opens here.
        args->put_Handled(TRUE);
        navigate(uriOf(args), true);
        return S_OK;
      }).Get(),
      &token);
  view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) onRendererGone(kind);
        return S_OK;
      }).Get(),
      &token);
  view->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler>([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL ok = FALSE;
        args->get_IsSuccess(&ok);
        // Ordinary starts need nothing from this event. In an operator run the first outcome
        // counts, and operatorStarted shuts out later navigations.
        if (!operatorRun() || operatorStarted) return S_OK;
        if (!ok) {
          std::cerr << "vexmoor: could not load " << app.startUrl << "\n";
          operatorStarted = true;
          finish(1);
          return S_OK;
        }
        if (loaded) return S_OK;
        loaded = true;
        operatorStarted = true;
        // The load is done; the screenshot or script waits another waitMs, 3000 by default, while
        // the page goes on working. windowProc starts it when the timer fires.
        SetTimer(window, kOperatorTimer, static_cast<UINT>(app.operatorRun.waitMs), nullptr);
        return S_OK;
      }).Get(),
      &token);
  // F11 toggles full screen; the key goes to the web view, which has the focus.
  controller->add_AcceleratorKeyPressed(
      handler<ICoreWebView2AcceleratorKeyPressedEventHandler>([this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT key = 0;
        if (SUCCEEDED(args->get_KeyEventKind(&kind)) && SUCCEEDED(args->get_VirtualKey(&key)) && key == VK_F11) {
          // Marked as handled for press and release alike, so the web view acts on neither; the
          // switch happens on the press alone, or the release would undo it.
          args->put_Handled(TRUE);
          if (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) setFullscreen(!fullscreen);
        }
        return S_OK;
      }).Get(),
      &token);

  const std::string script = channelScript(app.handlers) + app.userScript;
  view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr);

  // Ends the start timeout before setup, however long that takes. A timer message already in the
  // queue does nothing, as windowProc also checks started.
  KillTimer(window, kStartTimer);
  started = true;
  if (app.setup) app.setup();
  // Done while the window is still hidden, so its frame does not flash up. The placement saved
  // here has the size runApplication worked out, and F11 returns to it.
  if (app.window.fullscreen) setFullscreen(true);
  ShowWindow(window, SW_SHOW);
  fitView();
  controller->put_IsVisible(TRUE);
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  view->Navigate(widen(app.startUrl).c_str());
  if (operatorRun()) SetTimer(window, kOperatorLoadTimer, kOperatorLoadTimeoutMs, nullptr);
  return S_OK;
}

// Runs from the message loop, as onController does afterwards. A null object is treated as a
// failure even when the result says success; E_FAIL then supplies the text.
HRESULT Backend::onEnvironment(HRESULT result, ICoreWebView2Environment* created) {
  if (FAILED(result) || !created) {
    fail("cannot start the WebView2 runtime: " + hresultText(FAILED(result) ? result : E_FAIL));
    return S_OK;
  }
  environment = created;
  const HRESULT hr = environment->CreateCoreWebView2Controller(
      window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  [this](HRESULT r, ICoreWebView2Controller* c) { return onController(r, c); })
                  .Get());
  if (FAILED(hr)) fail("cannot create the web view: " + hresultText(hr));
  return S_OK;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Backend* b = running;
  switch (msg) {
    case kRunPosted: {
      // Takes back the function that post put on the heap, so it is freed even if it throws.
      std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(lp));
      if (f && *f) (*f)();
      return 0;
    }
    case WM_SIZE:
      if (b) b->fitView();
      return 0;
    case WM_GETMINMAXINFO:
      if (b) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        const double s = b->scale();
        // The minimum is for the client area in logical pixels, while Windows wants the outer
        // size: 1024 x 600 at scale 1.5 is 1536 x 900, and AdjustWindowRectEx adds the frame.
        // During creation the Backend has no window yet, so the scale is 1.0.
        RECT r{0, 0, static_cast<LONG>(b->app.window.minWidth * s), static_cast<LONG>(b->app.window.minHeight * s)};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        info->ptMinTrackSize.x = r.right - r.left;
        info->ptMinTrackSize.y = r.bottom - r.top;
      }
      return 0;
    case WM_DPICHANGED: {
      const auto* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_TIMER:
      if (!b) return 0;
      // A window timer repeats until it is stopped, so it is stopped before its action, which may
      // destroy the window.
      KillTimer(hwnd, wp);
      if (wp == kStartTimer && !b->started) {
        b->fail("the web view did not start within " + std::to_string(kStartTimeoutMs / 1000) + " s");
      } else if (wp == kOperatorTimer) {
        KillTimer(hwnd, kOperatorLoadTimer);
        // If a run asks for both, the screenshot is taken and the script is not run.
        if (b->app.operatorRun.screenshotFile) {
          b->takeScreenshot();
        } else {
          b->evaluateScript();
        }
      } else if (wp == kOperatorLoadTimer && !b->loaded) {
        std::cerr << "vexmoor: the page did not finish loading within " << kOperatorLoadTimeoutMs / 1000 << " s\n";
        // Keeps a load that finishes late from starting the run.
        b->operatorStarted = true;
        b->finish(1);
      }
      return 0;
    case WM_DESTROY:
      if (b) {
        // The web view is closed while its parent window still exists. Clearing window then turns
        // later calls of post, fail, finish and setFullscreen into no-ops, apart from the reason
        // or status they record.
        if (b->controller) b->controller->Close();
        b->window = nullptr;
      }
      runningWindow = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

std::wstring moduleFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L".";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// Must run before the first window is made, since the setting has to be settled by then. Without
// it Windows may stretch the window's picture on scaled monitors; a system too old for the
// function goes without.
void makeDpiAware() {
  using Fn = BOOL(WINAPI*)(HANDLE);
  const auto set = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set) set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // per monitor, version 2
}

}  // namespace

// Before the window exists and after WM_DESTROY the handle is null, and the call does nothing.
void quitApplication() {
  // Closing the window ends the application the way the player does it, on the window's thread.
  if (const HWND w = runningWindow.load()) PostMessageW(w, WM_CLOSE, 0, 0);
}

// On return the locals go in reverse order: the Backend lets go of its COM pointers, then COM
// ends, then the instance mutex closes. Keep their declarations in this order.
std::optional<int> runApplication(const AppDescription& app, std::string* error) {
  auto reject = [&](std::string why) -> std::optional<int> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (app.automation) return reject("--automation (WebKit's WebDriver) is not available on Windows");
  const bool driven = app.operatorRun.screenshotFile || app.operatorRun.evalScript;
  const std::wstring className = widen(app.applicationId);

  // One instance per user: a second start brings the first window forward and ends. Operator
  // runs stand alone.
  HANDLE instance = nullptr;
  if (!driven) {
    // The mutex is not locked; its existence is the sign. CreateMutexW returns a handle in both
    // cases and tells them apart through the last error, which must be read at once. If it fails,
    // the program starts without the check.
    instance = CreateMutexW(nullptr, FALSE, (L"Local\\" + className).c_str());
    if (instance && GetLastError() == ERROR_ALREADY_EXISTS) {
      std::cerr << "vexmoor: " << app.window.title << " is already running; bringing its window forward\n";
      // The class name is the application id, which is how the first window is found. If that
      // instance has no window yet, this one ends all the same.
      if (const HWND other = FindWindowW(className.c_str(), nullptr)) {
        if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
        SetForegroundWindow(other);
      }
      CloseHandle(instance);
      return 0;
    }
  }
  struct CloseInstance {
    HANDLE h;
    ~CloseInstance() {
      if (h) CloseHandle(h);
    }
  } closeInstance{instance};

  // The loader beside the program, and a WebView2 runtime on the machine.
  const HMODULE loader = LoadLibraryExW((moduleFolder() + L"\\WebView2Loader.dll").c_str(), nullptr,
                                        LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loader) return reject("WebView2Loader.dll is missing beside the program");
  const auto createEnvironment = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  const auto runtimeVersion = reinterpret_cast<RuntimeVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!createEnvironment || !runtimeVersion) return reject("WebView2Loader.dll is damaged or too old");
  LPWSTR version = nullptr;
  const HRESULT found = runtimeVersion(nullptr, &version);
  const std::string runtime = takeCoString(version);
  if (FAILED(found) || runtime.empty())
    return reject("the Microsoft Edge WebView2 runtime is not installed on this machine");

  // The web view needs a single-threaded apartment with a message loop. S_FALSE, for COM already
  // started on this thread, is not a failure and needs its CoUninitialize like S_OK.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return reject("cannot start COM: " + hresultText(com));
  struct Uninit {
    ~Uninit() { CoUninitialize(); }
  } uninit;
  makeDpiAware();

  auto b = std::make_unique<Backend>(app);
  b->ownOrigin = app::originOf(app.startUrl);
  b->className = className;
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{sizeof(WNDCLASSEXW)};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = className.c_str();
  wc.hIcon = LoadIconW(module, MAKEINTRESOURCEW(1));  // the program's icon resource
  wc.hIconSm = wc.hIcon;
  if (!RegisterClassExW(&wc)) return reject("cannot register the window class");

  // 1280 x 800 logical pixels, centred on the primary monitor's work area.
  running = b.get();
  // Hidden and of a token size at first: the right size needs the scale of the window's monitor,
  // which can be asked for once the window exists.
  HWND hwnd = CreateWindowExW(0, className.c_str(), widen(app.window.title).c_str(), WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, module, nullptr);
  if (!hwnd) {
    running = nullptr;
    return reject("cannot create the window");
  }
  b->window = hwnd;
  runningWindow = hwnd;
  {
    const double s = b->scale();
    RECT r{0, 0, static_cast<LONG>(app.window.width * s), static_cast<LONG>(app.window.height * s)};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The outer size, frame included. Centred, a window 1296 wide in a work area from 0 to 1920
    // starts at x = 0 + (1920 - 1296) / 2 = 312.
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int x = app.window.centred ? work.left + ((work.right - work.left) - w) / 2 : CW_USEDEFAULT;
    const int y = app.window.centred ? work.top + ((work.bottom - work.top) - h) / 2 : CW_USEDEFAULT;
    SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The web view's data (local storage, caches) in the per-user folder named by the application.
  CreateDirectoryW(widen(app.dataDir).c_str(), nullptr);
  auto scheme = ComPtr<ICoreWebView2CustomSchemeRegistration>();
  scheme.Attach(new SchemeRegistration(widen(app.scheme)));
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions(kWebView2TargetVersion, scheme));
  // Started before the request, so that one limit covers both the environment and the controller.
  SetTimer(hwnd, kStartTimer, kStartTimeoutMs, nullptr);
  // The environment arrives in onEnvironment while the loop below runs; hr tells of a request that
  // was refused outright.
  const HRESULT hr = createEnvironment(
      nullptr, widen(app.dataDir).c_str(), options.Get(),
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [raw = b.get()](HRESULT r, ICoreWebView2Environment* e) { return raw->onEnvironment(r, e); })
          .Get());
  // Destroying the window posts the quit message, so the loop below ends and the usual cleanup
  // follows.
  if (FAILED(hr)) b->fail("cannot start the WebView2 runtime: " + hresultText(hr));

  MSG msg;
  // 0 is the quit message and -1 an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The window is gone: release the web view so its processes write their data out.
  b->view.Reset();
  b->controller.Reset();
  b->environment.Reset();
  // Cleared before the Backend is freed at the return, so windowProc cannot reach a dead object.
  running = nullptr;
  UnregisterClassW(className.c_str(), module);
  // Closing the window early leaves no reason in failure, so the text is given here.
  if (!b->started || !b->failure.empty())
    return reject(b->failure.empty() ? "the window closed before the web view started" : b->failure);
  return b->exitStatus;
}

}  // namespace vexmoor::platform
