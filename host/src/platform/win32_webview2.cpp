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

#include "app/channel.hpp"
#include "app/content_answer.hpp"
#include "app/navigation.hpp"
#include "app/operator_run.hpp"
#include "app/recovery.hpp"
#include "app/reply_once.hpp"
#include "app/window_geometry.hpp"
#include "install.hpp"
#include "platform.hpp"
#include "win32_text.hpp"

namespace vexmoor::platform {

using Microsoft::WRL::ComPtr;

namespace {

// Runs a function posted from anywhere on the window's thread.
constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT_PTR kStartTimer = 1;
constexpr UINT_PTR kFirstOperatorTimer = 100;  // the operator run's timers count up from here
// The web view has this long to come up; then the start fails instead of hanging.
constexpr UINT kStartTimeoutMs = 60000;
// Before a restart after an update, the old browser process has this long to let go of the
// user data folder, which the new program's web view needs.
constexpr DWORD kBrowserExitWaitMs = 10000;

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
// Requests to it that carry an Origin header (the page's crossorigin module script and style
// sheet, its fetches) are refused unless that origin is in the allowed list, even from the
// scheme's own origin: the list names the page's origin.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring name, std::wstring allowedOrigin)
      : name_(std::move(name)), allowed_(std::move(allowedOrigin)) {}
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
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    coString(allowed_, &(*origins)[0]);
    if (!(*origins)[0]) {
      CoTaskMemFree(*origins);
      *origins = nullptr;
      return E_OUTOFMEMORY;
    }
    *count = 1;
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
  std::wstring allowed_;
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

struct Backend final : Dialogs {
  explicit Backend(const AppDescription& a)
      : app(a), navigation(app::originOf(a.startUrl)), driver(a.operatorRun, operatorPrimitives(), std::cout, std::cerr) {}

  const AppDescription& app;
  HWND window = nullptr;
  std::wstring className;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  app::ProcessFailurePolicy failures;
  app::NavigationGate navigation;
  app::OperatorDriver driver;
  std::string failure;          // why the start failed (the window then closes)
  bool started = false;         // the web view is up and the window shows
  bool fullscreen = false;
  bool minimised = false;
  bool f11Down = false;         // F11 toggles once per press, whatever the key's repeats
  WINDOWPLACEMENT placement{sizeof(WINDOWPLACEMENT)};
  int exitStatus = 0;
  UINT_PTR nextTimer = kFirstOperatorTimer;
  std::vector<std::pair<UINT_PTR, std::function<void()>>> timers;

  std::string contentOrigin() const { return app.scheme + "://" + app.schemeHost; }
  app::OperatorPrimitives operatorPrimitives();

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

  unsigned dpi() const {
    using DpiFn = UINT(WINAPI*)(HWND);
    static const auto dpiFor = reinterpret_cast<DpiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT d = dpiFor && window ? dpiFor(window) : 96;
    return d ? d : 96;
  }

  // What the title bar and borders add around the client area at the window's DPI.
  app::Frame frame() const {
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    RECT r{0, 0, 0, 0};
    if (!adjustForDpi || !adjustForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi()))
      AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return {-r.left, -r.top, r.right, r.bottom};
  }

  // The windowed rectangle: 1280 x 800 logical pixels of client area, centred in the work area
  // of the window's monitor and kept inside it.
  void placeWindowed() {
    MONITORINFO mi{sizeof(MONITORINFO)};
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &mi)) return;
    const app::Rect work{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
    const auto& w = app.window;
    const app::Rect r = app::windowedRect(work, dpi(), frame(), {w.width, w.height}, {w.minWidth, w.minHeight});
    SetWindowPos(window, nullptr, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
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

  // The keyboard goes back to the page whenever the window gets it (Alt+Tab back, a message
  // box closed), else the HUD's keys and F11 wait for a click.
  void focusView() {
    if (controller && !minimised) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void openInBrowser(const std::string& uri) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window, L"open", widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) std::cerr << "vexmoor: could not open " << uri << " in the browser (error " << result << ")\n";
  }

  // The page stays on its own origin; http(s) links and window.open go to the system's browser;
  // anything else is refused and logged. True when the view may go there itself.
  bool navigate(const std::string& uri, bool newWindow) {
    switch (navigation.decide(uri, newWindow)) {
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
    const app::ContentAnswer r = app::answerContent(takeCoString(rawUri), contentOrigin(), app.content);
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(r.body->empty() ? nullptr : r.body->data(), static_cast<UINT>(r.body->size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (stream && SUCCEEDED(environment->CreateWebResourceResponse(stream.Get(), r.status, widen(r.reason).c_str(),
                                                                   widen(app::headerBlock(r)).c_str(), &response)))
      args->put_Response(response.Get());
  }

  void receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR rawSource = nullptr, rawText = nullptr;
    if (FAILED(args->get_Source(&rawSource))) return;
    const std::string source = takeCoString(rawSource);
    // Only the page of the program's own origin reaches the host's channels.
    if (app::originOf(source) != navigation.ownOrigin()) return;
    if (FAILED(args->TryGetWebMessageAsString(&rawText))) return;
    const auto message = app::readChannelMessage(takeCoString(rawText));
    if (!message) return;
    for (const auto& h : app.handlers) {
      if (h.name != message->channel) continue;
      if (!h.replies || message->id == 0) {
        h.handle(message->text, *this, [](bool) {});
        return;
      }
      // Exactly one answer per message, on this thread, even if the handler drops the callback.
      const std::int64_t id = message->id;
      h.handle(message->text, *this, app::ReplyOnce::callback([this, id](bool yes) {
        if (view) view->PostWebMessageAsJson(widen(app::channelReply(id, yes)).c_str());
      }));
      return;
    }
  }

  void onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    app::ProcessFailure failure = app::ProcessFailure::Other;
    const char* what = "a helper process of the web view ended";
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        failure = app::ProcessFailure::BrowserExited;
        what = "the web view's browser process ended";
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        failure = app::ProcessFailure::RendererExited;
        what = "the page's renderer crashed";
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        failure = app::ProcessFailure::RendererUnresponsive;
        what = "the page's renderer is not responding";
        break;
      default:
        break;
    }
    switch (failures.onFailure(failure, static_cast<std::int64_t>(GetTickCount64()))) {
      case app::FailureAction::Fatal:
        std::cerr << "vexmoor: " << what << "\n";
        fail(std::string(what) + "; the window cannot show the game any more");
        return;
      case app::FailureAction::Wait:
        std::cerr << "vexmoor: " << what << "; waiting (it is acted on after 30 s)\n";
        return;
      case app::FailureAction::Ignore:
        std::cerr << "vexmoor: " << what << "; the web view starts it again\n";
        return;
      case app::FailureAction::Reload:
        std::cerr << "vexmoor: " << what << "; reloading the page\n";
        view->Navigate(widen(app.startUrl).c_str());
        return;
      case app::FailureAction::ShowRecoveryPage:
        std::cerr << "vexmoor: " << what << " again within a minute; showing the recovery page\n";
        navigation.expectRecoveryPage();
        view->NavigateToString(widen(app::recoveryPage(app.startUrl)).c_str());
        return;
    }
  }

  HRESULT onController(HRESULT result, ICoreWebView2Controller* created);
  void showAndLoad();
  HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* created);
};

// The operator runs' primitives: the window's timers, the web view's preview capture and its
// DevTools evaluation (which waits for the script's promise), a reload, and the end.
app::OperatorPrimitives Backend::operatorPrimitives() {
  app::OperatorPrimitives p;
  p.after = [this](int ms, std::function<void()> f) {
    if (!window) return;
    const UINT_PTR id = nextTimer++;
    timers.emplace_back(id, std::move(f));
    SetTimer(window, id, static_cast<UINT>(ms), nullptr);
  };
  p.screenshot = [this](const std::string& file, std::function<void(const std::string&)> done) {
    ComPtr<IStream> stream;
    if (FAILED(SHCreateStreamOnFileEx(widen(file).c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE,
                                      FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream)))
      return done("could not write " + file);
    const HRESULT hr = view->CapturePreview(
        COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.Get(),
        handler<ICoreWebView2CapturePreviewCompletedHandler>([stream, done](HRESULT result) {
          done(FAILED(result) ? hresultText(result) : std::string());
          return S_OK;
        }).Get());
    if (FAILED(hr)) done(hresultText(hr));
  };
  p.evaluate = [this](const std::string& body, std::function<void(std::optional<std::string>, const std::string&)> done) {
    const nlohmann::json params = {{"expression", "(async () => {\n" + body + "\n})()"},
                                   {"awaitPromise", true},
                                   {"returnByValue", true}};
    const HRESULT hr = view->CallDevToolsProtocolMethod(
        L"Runtime.evaluate", widen(params.dump()).c_str(),
        handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([done](HRESULT result, LPCWSTR json) {
          const nlohmann::json answer = nlohmann::json::parse(json ? narrow(json) : "", nullptr, false);
          if (FAILED(result)) return done(std::nullopt, hresultText(result)), S_OK;
          if (answer.is_discarded() || !answer.is_object()) return done(std::nullopt, "no answer"), S_OK;
          if (answer.contains("exceptionDetails")) return done(std::nullopt, answer["exceptionDetails"].dump()), S_OK;
          const auto result_ = answer.find("result");
          done(result_ != answer.end() && result_->is_object() && result_->contains("value") ? (*result_)["value"].dump()
                                                                                             : std::string("null"),
               "");
          return S_OK;
        }).Get());
    if (FAILED(hr)) done(std::nullopt, hresultText(hr));
  };
  p.reload = [this] {
    if (view) view->Navigate(widen(app.startUrl).c_str());
  };
  p.finish = [this](int status) { finish(status); };
  return p;
}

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

// The browser's own keys and gestures are not a game's: reload (F5, Ctrl+R), print, find, back
// (Alt+Left), zoom by keys or by pinching, the developer tools and the status bar are off.
void configureSettings(ICoreWebView2* view, bool zoomKeys) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(&settings))) return;
  settings->put_IsZoomControlEnabled(zoomKeys ? TRUE : FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  ComPtr<ICoreWebView2Settings3> keys;
  if (SUCCEEDED(settings.As(&keys))) keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  ComPtr<ICoreWebView2Settings5> pinch;
  if (SUCCEEDED(settings.As(&pinch))) pinch->put_IsPinchZoomEnabled(FALSE);
}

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
  configureSettings(view.Get(), app.window.zoomKeys);
  EventRegistrationToken token{};
  const std::wstring filter = widen(contentOrigin() + "/*");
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
  auto onNavigation = handler<ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (!navigate(uriOf(args), false)) args->put_Cancel(TRUE);
        return S_OK;
      });
  view->add_NavigationStarting(onNavigation.Get(), &token);
  view->add_FrameNavigationStarting(onNavigation.Get(), &token);
  // The one window never makes another: what a new window would show goes to the browser or is
  // refused.
  view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>([this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        navigate(uriOf(args), true);
        return S_OK;
      }).Get(),
      &token);
  view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) onProcessFailed(kind);
        return S_OK;
      }).Get(),
      &token);
  view->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler>([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL ok = FALSE;
        args->get_IsSuccess(&ok);
        driver.onLoadFinished(ok != FALSE, app.startUrl);
        return S_OK;
      }).Get(),
      &token);
  // F11 toggles full screen once per press (the key's repeats are swallowed); the key goes to the
  // web view, which has the focus. The toggle runs after this handler has returned.
  controller->add_AcceleratorKeyPressed(
      handler<ICoreWebView2AcceleratorKeyPressedEventHandler>([this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT key = 0;
        if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) || key != VK_F11) return S_OK;
        args->put_Handled(TRUE);
        const bool down = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
        COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
        const bool repeat = SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown;
        if (!down) {
          f11Down = false;
        } else if (!repeat && !f11Down) {
          f11Down = true;
          post([this] { setFullscreen(!fullscreen); });
        }
        return S_OK;
      }).Get(),
      &token);

  // The page is loaded only once its script is in place: a first document without it would not
  // know it runs in the program (and would send its requests to the wrong address).
  const HRESULT added = view->AddScriptToExecuteOnDocumentCreated(
      widen(app.userScript).c_str(),
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([this](HRESULT r, LPCWSTR) {
        if (FAILED(r)) {
          fail("cannot give the page its script: " + hresultText(r));
          return S_OK;
        }
        showAndLoad();
        return S_OK;
      }).Get());
  if (FAILED(added)) fail("cannot give the page its script: " + hresultText(added));
  return S_OK;
}

void Backend::showAndLoad() {
  if (started || !window || !view) return;
  KillTimer(window, kStartTimer);
  started = true;
  if (app.setup) app.setup();
  if (app.window.fullscreen) setFullscreen(true);
  ShowWindow(window, SW_SHOW);
  fitView();
  controller->put_IsVisible(TRUE);
  focusView();
  view->Navigate(widen(app.startUrl).c_str());
  driver.start();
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
      std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(lp));
      if (f && *f) (*f)();
      return 0;
    }
    case WM_SIZE:
      if (b) {
        // A minimised window's web view stops drawing, and starts again when it is restored.
        const bool minimised = wp == SIZE_MINIMIZED;
        if (b->controller && minimised != b->minimised) b->controller->put_IsVisible(minimised ? FALSE : TRUE);
        b->minimised = minimised;
        if (!minimised) b->fitView();
      }
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      // Drop-down lists and other pop-ups of the page open where the window now is.
      if (b && b->controller) b->controller->NotifyParentWindowPositionChanged();
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SETFOCUS:
      if (b) b->focusView();
      return 0;
    case WM_ACTIVATE:
      if (b && LOWORD(wp) != WA_INACTIVE) b->focusView();
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_GETMINMAXINFO:
      if (b) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        const auto min = app::minimumTrackSize(b->dpi(), b->frame(), {b->app.window.minWidth, b->app.window.minHeight},
                                               b->fullscreen);
        if (min.width > 0) info->ptMinTrackSize.x = min.width;
        if (min.height > 0) info->ptMinTrackSize.y = min.height;
      }
      return 0;
    case WM_DPICHANGED: {
      const auto* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_TIMER:
      if (!b) return 0;
      KillTimer(hwnd, wp);
      if (wp == kStartTimer) {
        if (!b->started) b->fail("the web view did not start within " + std::to_string(kStartTimeoutMs / 1000) + " s");
        return 0;
      }
      for (auto it = b->timers.begin(); it != b->timers.end(); ++it) {
        if (it->first != wp) continue;
        auto f = std::move(it->second);
        b->timers.erase(it);
        if (f) f();
        break;
      }
      return 0;
    case WM_DESTROY:
      if (b) {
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

// A program of the Windows subsystem has no console: started from one for an operator run, it
// writes to that console (a start with its output redirected keeps the redirection).
void attachParentConsole() {
  const auto usable = [](DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
  };
  if (usable(STD_OUTPUT_HANDLE) && usable(STD_ERROR_HANDLE)) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* ignored = nullptr;
  if (!usable(STD_OUTPUT_HANDLE)) freopen_s(&ignored, "CONOUT$", "w", stdout);
  if (!usable(STD_ERROR_HANDLE)) freopen_s(&ignored, "CONOUT$", "w", stderr);
  std::ios::sync_with_stdio(true);
}

// Before a restart, the browser process lets go of the user data folder that the new program's
// web view needs: wait for its end (reported once the web view is closed), within a bound.
void waitForBrowserExit(ICoreWebView2Environment* environment) {
  ComPtr<ICoreWebView2Environment5> withExit;
  if (!environment || FAILED(environment->QueryInterface(IID_PPV_ARGS(&withExit)))) return;
  bool exited = false;
  EventRegistrationToken token{};
  if (FAILED(withExit->add_BrowserProcessExited(
          handler<ICoreWebView2BrowserProcessExitedEventHandler>([&exited](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
            exited = true;
            return S_OK;
          }).Get(),
          &token)))
    return;
  const ULONGLONG until = GetTickCount64() + kBrowserExitWaitMs;
  while (!exited) {
    const ULONGLONG now = GetTickCount64();
    if (now >= until) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  withExit->remove_BrowserProcessExited(token);
  if (!exited) std::cerr << "vexmoor: the web view's browser process has not ended; restarting anyway\n";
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

std::optional<int> runApplication(const AppDescription& app, std::string* error) {
  auto reject = [&](std::string why) -> std::optional<int> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (app.automation) return reject("--automation (WebKit's WebDriver) is not available on Windows");
  const bool driven = app.operatorRun.active();
  if (driven) attachParentConsole();
  const std::wstring className = widen(app.applicationId);

  // One instance per user: a second start brings the first window forward and ends. Operator
  // runs stand alone.
  HANDLE instance = nullptr;
  if (!driven) {
    instance = CreateMutexW(nullptr, FALSE, (L"Local\\" + className).c_str());
    if (instance && GetLastError() == ERROR_ALREADY_EXISTS) {
      std::cerr << "vexmoor: " << app.window.title << " is already running; bringing its window forward\n";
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

  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return reject("cannot start COM: " + hresultText(com));
  struct Uninit {
    ~Uninit() { CoUninitialize(); }
  } uninit;
  makeDpiAware();

  auto b = std::make_unique<Backend>(app);
  b->className = className;
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{sizeof(WNDCLASSEXW)};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = className.c_str();
  // The program's icon resource, at the sizes of the title bar and of Alt+Tab.
  wc.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!RegisterClassExW(&wc)) return reject("cannot register the window class");

  running = b.get();
  HWND hwnd = CreateWindowExW(0, className.c_str(), widen(app.window.title).c_str(), WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, module, nullptr);
  if (!hwnd) {
    running = nullptr;
    return reject("cannot create the window");
  }
  b->window = hwnd;
  runningWindow = hwnd;
  if (app.window.centred) b->placeWindowed();

  // The web view's data (local storage, caches) in the per-user folder named by the application.
  CreateDirectoryW(widen(app.dataDir).c_str(), nullptr);
  auto scheme = ComPtr<ICoreWebView2CustomSchemeRegistration>();
  scheme.Attach(new SchemeRegistration(widen(app.scheme), widen(b->contentOrigin())));
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions(kWebView2TargetVersion, scheme));
  SetTimer(hwnd, kStartTimer, kStartTimeoutMs, nullptr);
  const HRESULT hr = createEnvironment(
      nullptr, widen(app.dataDir).c_str(), options.Get(),
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [raw = b.get()](HRESULT r, ICoreWebView2Environment* e) { return raw->onEnvironment(r, e); })
          .Get());
  if (FAILED(hr)) b->fail("cannot start the WebView2 runtime: " + hresultText(hr));

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The window is gone: release the web view so its processes write their data out.
  b->view.Reset();
  b->controller.Reset();
  if (restartPending()) waitForBrowserExit(b->environment.Get());
  b->environment.Reset();
  running = nullptr;
  UnregisterClassW(className.c_str(), module);
  if (!b->started || !b->failure.empty())
    return reject(b->failure.empty() ? "the window closed before the web view started" : b->failure);
  return b->exitStatus;
}

}  // namespace vexmoor::platform
