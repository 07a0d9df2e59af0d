#pragma once
// The stand-in's environment, controller, web view and settings: what
// CreateCoreWebView2EnvironmentWithOptions hands the program, playing the browser's part.
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messages.hpp"
#include "page.hpp"

namespace standin {

struct SchemeRegistration {
  std::string schemeName;
  std::vector<std::string> allowedOrigins;
  bool treatAsSecure = false;
  bool hasAuthorityComponent = false;
};

class WebView;
class Controller;

class Environment final : public Com<StubICoreWebView2Environment15> {
 public:
  Environment(std::vector<SchemeRegistration> schemes, std::wstring userDataFolder)
      : schemes(std::move(schemes)), userDataFolder(std::move(userDataFolder)) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                       LPCWSTR headers,
                                                       ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override;
  // The browser process is gone (all its web views closed, or it failed).
  void browserExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);
  const SchemeRegistration* schemeOf(const std::string& uri) const;

  std::vector<SchemeRegistration> schemes;
  std::wstring userDataFolder;  // held by this browser process until it has ended
  bool exited = false;
};

class Settings final : public Com<StubICoreWebView2Settings9> {
 public:
  Settings();
  bool is(const char* name) const { return props_.value(name) == true; }
  Json value(const char* name) const { return props_.value(name); }
};

class WebView final : public Com<StubICoreWebView2_28> {
 public:
  explicit WebView(Ref<Environment> environment);
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                       ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                                           ICoreWebView2CapturePreviewCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) override;
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;

  // What the page or the browser does (the script's events).
  void pageNavigates(const std::string& uri, bool frame);
  void pageOpensWindow(const std::string& uri);
  void pagePostsMessage(const std::string& source, const std::string& json, std::optional<std::string> text);
  void processFails(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exitCode);
  void close();
  // Completions of AddScriptToExecuteOnDocumentCreated wait while held.
  void holdInjection(bool hold);

  Ref<Environment> environment;
  Ref<Settings> settings;
  std::string navigateToStringUri = "about:blank";  // what NavigationStarting reports for NavigateToString

 private:
  struct Filter {
    std::string pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };
  struct Script {
    std::string id;
    bool ready = false;
  };
  void startNavigation(const std::string& uri, bool userInitiated, std::optional<std::string> html, bool frame);
  void loadDocument(const std::string& uri, std::optional<std::string> html, UINT64 id);
  void completeNavigation(UINT64 id, bool ok, COREWEBVIEW2_WEB_ERROR_STATUS error, int httpStatus);
  // Asks the program for one resource; `done` gets the answer (nullopt: none, or refused).
  void fetch(const Resource& resource, UINT64 id, std::function<void(std::optional<Fetched>)> done);
  void finishFetch(const Resource& resource, ResourceRequestedArgs* args, std::function<void(std::optional<Fetched>)> done);
  void fetchNext(UINT64 id);
  bool filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;
  std::string originOfPage() const { return originOf(source_); }

  std::vector<Filter> filters_;
  std::vector<Script> scripts_;
  std::vector<std::function<void()>> heldCompletions_;
  bool holding_ = false;
  int nextScript_ = 1;
  std::string source_ = "about:blank";
  UINT64 navigations_ = 0;
  UINT64 current_ = 0;
  bool closed_ = false;
  // The page being loaded: what it names, in order, and what was asked for already.
  std::deque<Resource> queue_;
  std::set<std::string> asked_;
  int documentStatus_ = 0;
};

class Controller final : public Com<StubICoreWebView2Controller4> {
 public:
  Controller(Ref<Environment> environment, HWND parent);
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) override;

  // A key the player presses while the web view has the focus.
  void keyPressed(UINT virtualKey, COREWEBVIEW2_KEY_EVENT_KIND kind, bool repeat, bool ctrl, bool alt);
  HWND parent() const { return parent_; }

  Ref<WebView> view;

 private:
  HWND parent_;
  HWND child_ = nullptr;  // the web view's own window inside the program's
  bool closed_ = false;
};

// The objects of the running program (one environment, one web view), for the script.
struct Live {
  Controller* controller = nullptr;
  bool holdInjection = false;  // web views made from now on hold their script completions
  unsigned browserExitMs = 50;  // how long the browser process takes to end after its web view closed
};
Live& live();

}  // namespace standin
