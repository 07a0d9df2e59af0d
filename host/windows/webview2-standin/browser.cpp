#include "browser.hpp"
#include "folder_hold.hpp"

#include <shlwapi.h>

#include <cstring>

namespace standin {

Live& live() {
  static Live objects;
  return objects;
}

namespace {

const char* contextName(COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) {
  switch (c) {
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL: return "ALL";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT: return "DOCUMENT";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET: return "STYLESHEET";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE: return "IMAGE";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT: return "SCRIPT";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH: return "FETCH";
    default: return "OTHER";
  }
}

const char* focusReason(COREWEBVIEW2_MOVE_FOCUS_REASON r) {
  switch (r) {
    case COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC: return "PROGRAMMATIC";
    case COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT: return "NEXT";
    case COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS: return "PREVIOUS";
    default: return "?";
  }
}

bool htmlOrScript(const std::string& contentType) {
  return contentType.starts_with("text/html") || contentType.find("javascript") != std::string::npos;
}

// The smallest PNG there is (one black pixel): what a capture of a page that draws nothing gives.
constexpr unsigned char kBlackPixelPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49,
    0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x27, 0x34, 0x27, 0x0A,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

LRESULT CALLBACK viewWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// ---- the environment

HRESULT Environment::CreateCoreWebView2Controller(HWND parentWindow,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  record({{"call", "ICoreWebView2Environment::CreateCoreWebView2Controller"}, {"parentWindow", parentWindow != nullptr}});
  if (!handler) return E_POINTER;
  if (!IsWindow(parentWindow)) return E_INVALIDARG;
  handler->AddRef();
  AddRef();
  post([this, parentWindow, handler] {
    auto controller = make<Controller>(Ref<Environment>(this), parentWindow);
    record({{"call", "completed"}, {"of", "ICoreWebView2Environment::CreateCoreWebView2Controller"}, {"errorCode", 0}});
    handler->Invoke(S_OK, controller.get());
    handler->Release();
  });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  record({{"call", "ICoreWebView2Environment::CreateWebResourceResponse"},
          {"statusCode", statusCode},
          {"reasonPhrase", textOrNull(reasonPhrase)},
          {"headers", textOrNull(headers)}});
  if (!response) return E_POINTER;
  *response = new Response(content, statusCode, utf8(reasonPhrase), parseHeaderLines(utf8(headers)));
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* versionInfo) {
  record({{"call", "ICoreWebView2Environment::get_BrowserVersionString"}});
  return coString(kWebView2TargetVersion, versionInfo);
}

void Environment::browserExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
  if (exited) return;
  exited = true;
  releaseUserDataFolder(userDataFolder);
  auto args = make<BrowserExitedArgs>(kind);
  record({{"call", "event"}, {"event", "BrowserProcessExited"},
          {"browserProcessExitKind", kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL ? "NORMAL" : "FAILED"}});
  events_.fire<ICoreWebView2BrowserProcessExitedEventHandler>("BrowserProcessExited",
                                                              static_cast<ICoreWebView2Environment*>(this), args.get());
}

const SchemeRegistration* Environment::schemeOf(const std::string& uri) const {
  const auto colon = uri.find(':');
  if (colon == std::string::npos) return nullptr;
  for (const auto& s : schemes)
    if (sameName(s.schemeName, uri.substr(0, colon))) return &s;
  return nullptr;
}

// ---- settings, with the defaults the SDK documents

Settings::Settings() {
  props_.defaults({{"IsScriptEnabled", true},
                   {"IsWebMessageEnabled", true},
                   {"AreDefaultScriptDialogsEnabled", true},
                   {"IsStatusBarEnabled", true},
                   {"AreDevToolsEnabled", true},
                   {"AreDefaultContextMenusEnabled", true},
                   {"AreHostObjectsAllowed", true},
                   {"IsZoomControlEnabled", true},
                   {"IsBuiltInErrorPageEnabled", true},
                   {"UserAgent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) WebView2StandIn"},
                   {"AreBrowserAcceleratorKeysEnabled", true},
                   {"IsPasswordAutosaveEnabled", false},
                   {"IsGeneralAutofillEnabled", true},
                   {"IsPinchZoomEnabled", true},
                   {"IsSwipeNavigationEnabled", true},
                   {"HiddenPdfToolbarItems", 0},
                   {"IsReputationCheckingRequired", true},
                   {"IsNonClientRegionSupportEnabled", false}});
}

// ---- the web view

WebView::WebView(Ref<Environment> env) : environment(std::move(env)), settings(make<Settings>()) {
  holding_ = live().holdInjection;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** value) {
  record({{"call", "ICoreWebView2::get_Settings"}});
  if (!value) return E_POINTER;
  settings->AddRef();
  *value = settings.get();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  record({{"call", "ICoreWebView2::get_Source"}});
  return coString(wide(source_), uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  record({{"call", "ICoreWebView2::Navigate"}, {"uri", textOrNull(uri)}});
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (!uri || originOf(utf8(uri)).empty() && !utf8(uri).starts_with("about:") && !utf8(uri).starts_with("data:"))
    return E_INVALIDARG;
  startNavigation(utf8(uri), false, std::nullopt, false);
  return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR htmlContent) {
  record({{"call", "ICoreWebView2::NavigateToString"}, {"htmlContent", textOrNull(htmlContent)}});
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (!htmlContent) return E_INVALIDARG;
  startNavigation(navigateToStringUri, false, utf8(htmlContent), false);
  return S_OK;
}

HRESULT WebView::Reload() {
  record({{"call", "ICoreWebView2::Reload"}});
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  startNavigation(source_, false, std::nullopt, false);
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) {
  record({{"call", "ICoreWebView2::AddWebResourceRequestedFilter"}, {"uri", textOrNull(uri)},
          {"resourceContext", contextName(resourceContext)}});
  if (!uri) return E_INVALIDARG;
  filters_.push_back({utf8(uri), resourceContext});
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) {
  record({{"call", "ICoreWebView2::RemoveWebResourceRequestedFilter"}, {"uri", textOrNull(uri)},
          {"resourceContext", contextName(resourceContext)}});
  const std::string u = utf8(uri);
  std::erase_if(filters_, [&](const Filter& f) { return f.pattern == u && f.context == resourceContext; });
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri,
                                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
                                                                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  record({{"call", "ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds"}, {"uri", textOrNull(uri)},
          {"resourceContext", contextName(resourceContext)}, {"requestSourceKinds", static_cast<int>(kinds)}});
  if (!uri) return E_INVALIDARG;
  // Everything here is asked for by the document itself, which every source kind covers.
  if (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) filters_.push_back({utf8(uri), resourceContext});
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript,
                                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  const std::string id = std::to_string(nextScript_++);
  record({{"call", "ICoreWebView2::AddScriptToExecuteOnDocumentCreated"}, {"javaScript", textOrNull(javaScript)},
          {"handler", handler != nullptr}, {"id", id}});
  if (!javaScript) return E_INVALIDARG;
  scripts_.push_back({id, false});
  if (handler) handler->AddRef();
  AddRef();
  // The script applies to documents created after the call completes (the handler runs then);
  // without a handler nothing tells the program when that is.
  auto complete = [this, id, handler] {
    for (auto& s : scripts_)
      if (s.id == id) s.ready = true;
    record({{"call", "completed"}, {"of", "ICoreWebView2::AddScriptToExecuteOnDocumentCreated"}, {"errorCode", 0}, {"id", id},
            {"handler", handler != nullptr}});
    if (handler) {
      handler->Invoke(S_OK, wide(id).c_str());
      handler->Release();
    }
    Release();
  };
  if (holding_) {
    heldCompletions_.push_back(complete);
  } else {
    post(complete);
  }
  return S_OK;
}

void WebView::holdInjection(bool hold) {
  holding_ = hold;
  if (hold) return;
  for (auto& c : heldCompletions_) post(std::move(c));
  heldCompletions_.clear();
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  record({{"call", "ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated"}, {"id", textOrNull(id)}});
  const std::string i = utf8(id);
  std::erase_if(scripts_, [&](const Script& s) { return s.id == i; });
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  record({{"call", "ICoreWebView2::ExecuteScript"}, {"javaScript", textOrNull(javaScript)}});
  if (!handler) return E_POINTER;
  // The stand-in runs no script: the call completes with "not supported".
  handler->AddRef();
  post([handler] {
    record({{"call", "completed"}, {"of", "ICoreWebView2::ExecuteScript"}, {"errorCode", static_cast<std::int64_t>(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED))}});
    handler->Invoke(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), L"null");
    handler->Release();
  });
  return S_OK;
}

HRESULT WebView::CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                            ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
  record({{"call", "ICoreWebView2::CallDevToolsProtocolMethod"}, {"methodName", textOrNull(methodName)},
          {"parametersAsJson", textOrNull(parametersAsJson)}});
  if (!handler) return E_POINTER;
  handler->AddRef();
  post([handler] {
    record({{"call", "completed"}, {"of", "ICoreWebView2::CallDevToolsProtocolMethod"}, {"errorCode", static_cast<std::int64_t>(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED))}});
    handler->Invoke(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), L"{}");
    handler->Release();
  });
  return S_OK;
}

HRESULT WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                                ICoreWebView2CapturePreviewCompletedHandler* handler) {
  record({{"call", "ICoreWebView2::CapturePreview"},
          {"imageFormat", imageFormat == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG ? "PNG" : "JPEG"}});
  if (!imageStream || !handler) return E_POINTER;
  ULONG written = 0;
  const HRESULT hr = imageStream->Write(kBlackPixelPng, sizeof kBlackPixelPng, &written);
  handler->AddRef();
  post([handler, hr] {
    record({{"call", "completed"}, {"of", "ICoreWebView2::CapturePreview"}, {"errorCode", static_cast<std::int64_t>(hr)}});
    handler->Invoke(hr);
    handler->Release();
  });
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR webMessageAsJson) {
  const std::string text = utf8(webMessageAsJson);
  const Json parsed = Json::parse(text, nullptr, false);
  record({{"call", "ICoreWebView2::PostWebMessageAsJson"}, {"webMessageAsJson", text},
          {"message", parsed.is_discarded() ? Json(nullptr) : parsed}});
  if (parsed.is_discarded()) return E_INVALIDARG;
  return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR webMessageAsString) {
  record({{"call", "ICoreWebView2::PostWebMessageAsString"}, {"webMessageAsString", textOrNull(webMessageAsString)}});
  return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

HRESULT WebView::get_Environment(ICoreWebView2Environment** value) {
  record({{"call", "ICoreWebView2_2::get_Environment"}});
  if (!value) return E_POINTER;
  environment->AddRef();
  *value = environment.get();
  return S_OK;
}

void WebView::startNavigation(const std::string& uri, bool userInitiated, std::optional<std::string> html, bool frame) {
  const UINT64 id = ++navigations_;
  if (!frame) current_ = id;
  AddRef();
  post([this, uri, userInitiated, html, frame, id] {
    auto args = make<NavigationStartingArgs>(uri, userInitiated, id);
    events_.fire<ICoreWebView2NavigationStartingEventHandler>(frame ? "FrameNavigationStarting" : "NavigationStarting",
                                                              static_cast<ICoreWebView2*>(this), args.get());
    const bool cancel = args->cancelled();
    record({{"call", "event"}, {"event", frame ? "FrameNavigationStarting" : "NavigationStarting"}, {"uri", uri},
            {"navigationId", id}, {"isUserInitiated", userInitiated}, {"cancel", cancel}});
    if (frame) {
      // A frame's document is not loaded here; only what the program decided is of interest.
    } else if (cancel) {
      completeNavigation(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    } else if (id == current_ && !closed_) {
      loadDocument(uri, html, id);
    }
    Release();
  });
}

void WebView::loadDocument(const std::string& uri, std::optional<std::string> html, UINT64 id) {
  source_ = uri;
  // The scripts that run in this document: those whose addition had completed.
  Json injected = Json::array(), pending = Json::array();
  for (const auto& s : scripts_) (s.ready ? injected : pending).push_back(s.id);
  record({{"call", "document"}, {"uri", uri}, {"navigationId", id}, {"injectedScripts", injected}, {"pendingScripts", pending}});
  queue_.clear();
  asked_.clear();
  documentStatus_ = 0;
  if (html) {
    documentStatus_ = 200;
    for (auto& r : resourcesOfDocument(*html, uri)) queue_.push_back(r);
    fetchNext(id);
    return;
  }
  if (!environment->schemeOf(uri) && !filtered(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
    // Another address: the stand-in has no network, so the page stays empty.
    record({{"call", "skipped"}, {"uri", uri}, {"why", "the stand-in loads only what the program answers"}});
    documentStatus_ = 200;
    fetchNext(id);
    return;
  }
  asked_.insert(uri);
  fetch({uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, false, "document"}, id, [this, uri, id](std::optional<Fetched> got) {
    if (id != current_) return;
    documentStatus_ = got ? got->status : 0;
    if (got && got->status >= 200 && got->status < 300 && got->contentType.starts_with("text/html"))
      for (auto& r : resourcesOfDocument(got->text, uri)) queue_.push_back(r);
    fetchNext(id);
  });
}

void WebView::fetchNext(UINT64 id) {
  if (id != current_ || closed_) return;
  while (!queue_.empty() && asked_.count(queue_.front().uri)) queue_.pop_front();
  if (queue_.empty()) {
    const bool ok = documentStatus_ >= 200 && documentStatus_ < 300;
    completeNavigation(id, ok, ok ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                       documentStatus_);
    return;
  }
  const Resource r = queue_.front();
  queue_.pop_front();
  asked_.insert(r.uri);
  if (originOf(r.uri) != originOfPage() && !environment->schemeOf(r.uri)) {
    record({{"call", "skipped"}, {"uri", r.uri}, {"why", "another origin; the stand-in has no network"}});
    post([this, id] { fetchNext(id); });
    return;
  }
  AddRef();
  fetch(r, id, [this, r, id](std::optional<Fetched> got) {
    // A script that was refused never runs, so nothing it names is asked for.
    if (got && got->status >= 200 && got->status < 300 && r.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT)
      for (auto& next : resourcesOfScript(got->text, r.uri)) queue_.push_back(next);
    post([this, id] {
      fetchNext(id);
      Release();
    });
  });
}

bool WebView::filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  for (const auto& f : filters_)
    if ((f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) && wildcardMatch(f.pattern, uri)) return true;
  return false;
}

void WebView::fetch(const Resource& r, UINT64 id, std::function<void(std::optional<Fetched>)> done) {
  const SchemeRegistration* scheme = environment->schemeOf(r.uri);
  const std::string origin = originOfPage();
  HeaderList headers{{"Accept", r.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT ? "text/html,application/xhtml+xml,*/*;q=0.8" : "*/*"}};
  if (r.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT && !source_.empty()) headers.emplace_back("Referer", source_);
  if (r.cors) headers.emplace_back("Origin", origin.empty() ? "null" : origin);
  const Json agent = settings->value("UserAgent");
  headers.emplace_back("User-Agent", agent.is_string() ? agent.get<std::string>() : "");
  headers.emplace_back("Sec-Fetch-Mode", r.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT ? "navigate" : r.cors ? "cors" : "no-cors");
  // A request that carries Origin reaches a custom scheme only from an origin its registration
  // allows; the web view refuses it before the program sees it.
  if (r.cors && scheme) {
    if (const std::string why = refusalOfOrigin(scheme->allowedOrigins, origin); !why.empty()) {
      record({{"call", "refused"}, {"uri", r.uri}, {"what", r.what}, {"origin", origin}, {"why", why}});
      done(std::nullopt);
      return;
    }
  }
  if (!filtered(r.uri, r.context)) {
    record({{"call", "refused"}, {"uri", r.uri}, {"what", r.what},
            {"why", scheme ? "no WebResourceRequested filter matches this request" : "not answered by the program"}});
    done(std::nullopt);
    return;
  }
  auto request = make<Request>(r.uri, "GET", headers);
  auto args = make<ResourceRequestedArgs>(request, r.context);
  record({{"call", "event"}, {"event", "WebResourceRequested"}, {"uri", r.uri}, {"what", r.what},
          {"resourceContext", contextName(r.context)}, {"headers", headersJson(headers)}});
  ResourceRequestedArgs* held = args.get();
  held->AddRef();
  AddRef();
  held->whenDeferred = [this, r, held, done] {
    finishFetch(r, held, done);
    held->Release();
    Release();
  };
  events_.fire<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", static_cast<ICoreWebView2*>(this), held);
  if (!held->deferred) {
    held->whenDeferred = nullptr;
    finishFetch(r, held, done);
    held->Release();
    Release();
  }
}

void WebView::finishFetch(const Resource& r, ResourceRequestedArgs* args, std::function<void(std::optional<Fetched>)> done) {
  auto* response = dynamic_cast<Response*>(args->response);
  if (!response) {
    record({{"call", "refused"}, {"uri", r.uri}, {"what", r.what},
            {"why", args->response ? "the response was not made by CreateWebResourceResponse" : "the program gave no response"}});
    done(std::nullopt);
    return;
  }
  Fetched got;
  got.status = response->status;
  const std::string* type = findHeader(response->headers->list_, "Content-Type");
  got.contentType = type ? *type : "";
  const bool keep = htmlOrScript(got.contentType);
  const std::size_t bytes = response->bodySize(keep ? &got.text : nullptr, keep ? std::size_t{64} << 20 : 0);
  const std::string* sentOrigin = findHeader(args->request->headers->list_, "Origin");
  const std::string origin = sentOrigin ? *sentOrigin : "";
  Json line{{"call", "response"}, {"uri", r.uri}, {"what", r.what}, {"status", response->status},
            {"reasonPhrase", response->reason}, {"headers", headersJson(response->headers->list_)}, {"bytes", bytes}};
  if (!origin.empty()) line["origin"] = origin;
  record(line);
  // A CORS request's answer reaches the page only if it allows the page's origin.
  if (!origin.empty()) {
    const std::string why = refusalOfAnswer(findHeader(response->headers->list_, "Access-Control-Allow-Origin"), origin);
    if (!why.empty()) {
      record({{"call", "refused"}, {"uri", r.uri}, {"what", r.what}, {"origin", origin}, {"why", why}});
      done(std::nullopt);
      return;
    }
  }
  done(got);
}

void WebView::completeNavigation(UINT64 id, bool ok, COREWEBVIEW2_WEB_ERROR_STATUS error, int httpStatus) {
  auto args = make<NavigationCompletedArgs>(ok, error, id, httpStatus);
  record({{"call", "event"}, {"event", "NavigationCompleted"}, {"navigationId", id}, {"isSuccess", ok},
          {"httpStatusCode", httpStatus}});
  events_.fire<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted", static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::pageNavigates(const std::string& uri, bool frame) { startNavigation(uri, true, std::nullopt, frame); }

void WebView::pageOpensWindow(const std::string& uri) {
  auto args = make<NewWindowArgs>(uri, true);
  events_.fire<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", static_cast<ICoreWebView2*>(this), args.get());
  // Not handled: the web view would open a window of its own.
  record({{"call", "event"}, {"event", "NewWindowRequested"}, {"uri", uri}, {"handled", args->handled()},
          {"opensWindow", !args->handled()}});
}

void WebView::pagePostsMessage(const std::string& source, const std::string& json, std::optional<std::string> text) {
  record({{"call", "event"}, {"event", "WebMessageReceived"}, {"source", source}, {"webMessageAsJson", json}});
  if (!settings->is("IsWebMessageEnabled")) return;
  auto args = make<WebMessageArgs>(source, json, std::move(text));
  events_.fire<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::processFails(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exitCode) {
  auto args = make<ProcessFailedArgs>(kind, reason, exitCode);
  record({{"call", "event"}, {"event", "ProcessFailed"}, {"processFailedKind", static_cast<int>(kind)}});
  events_.fire<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", static_cast<ICoreWebView2*>(this), args.get());
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    closed_ = true;
    environment->browserExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  }
}

void WebView::close() { closed_ = true; }

// ---- the controller

Controller::Controller(Ref<Environment> environment, HWND parent) : view(make<WebView>(std::move(environment))), parent_(parent) {
  static const ATOM viewClass = [] {
    WNDCLASSEXW wc{sizeof(WNDCLASSEXW)};
    wc.lpfnWndProc = viewWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    // Slate, not the program's black: a screenshot shows where the web view lies in the window.
    wc.hbrBackground = CreateSolidBrush(RGB(0x30, 0x3A, 0x4A));
    wc.lpszClassName = L"VexmoorWebView2StandInView";
    return RegisterClassExW(&wc);
  }();
  (void)viewClass;
  child_ = CreateWindowExW(0, L"VexmoorWebView2StandInView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  props_.defaults({{"IsVisible", true}, {"ZoomFactor", 1.0}, {"ParentWindow", static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(parent))}});
  live().controller = this;
}

HRESULT Controller::put_IsVisible(BOOL isVisible) {
  StubICoreWebView2Controller4::put_IsVisible(isVisible);
  if (child_) ShowWindow(child_, isVisible ? SW_SHOWNA : SW_HIDE);
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  StubICoreWebView2Controller4::put_Bounds(bounds);
  if (child_) MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  record({{"call", "ICoreWebView2Controller::MoveFocus"}, {"reason", focusReason(reason)}});
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (child_) SetFocus(child_);
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  record({{"call", "ICoreWebView2Controller::NotifyParentWindowPositionChanged"}});
  return S_OK;
}

HRESULT Controller::Close() {
  record({{"call", "ICoreWebView2Controller::Close"}});
  if (closed_) return S_OK;
  closed_ = true;
  view->close();
  if (child_) DestroyWindow(child_);
  child_ = nullptr;
  if (live().controller == this) live().controller = nullptr;
  // Its last web view closed, the browser process ends a moment later.
  Ref<Environment> env = view->environment;
  env->AddRef();
  browserEndsIn(env->userDataFolder, live().browserExitMs);
  postAfter(live().browserExitMs, [e = env.get()] {
    e->browserExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
    e->Release();
  });
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** value) {
  record({{"call", "ICoreWebView2Controller::get_CoreWebView2"}});
  if (!value) return E_POINTER;
  view->AddRef();
  *value = view.get();
  return S_OK;
}

void Controller::keyPressed(UINT virtualKey, COREWEBVIEW2_KEY_EVENT_KIND kind, bool repeat, bool ctrl, bool alt) {
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  status.RepeatCount = 1;
  status.ScanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  status.IsMenuKeyDown = alt;
  status.WasKeyDown = repeat || kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  status.IsKeyReleased = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  // The modifiers are down while the program looks at the key (GetKeyState).
  BYTE keys[256]{}, before[256]{};
  GetKeyboardState(before);
  std::memcpy(keys, before, sizeof keys);
  keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
  keys[VK_MENU] = keys[VK_LMENU] = alt ? 0x80 : 0;
  SetKeyboardState(keys);
  auto args = make<AcceleratorKeyArgs>(kind, virtualKey, status);
  events_.fire<ICoreWebView2AcceleratorKeyPressedEventHandler>("AcceleratorKeyPressed", static_cast<ICoreWebView2Controller*>(this),
                                                               args.get());
  SetKeyboardState(before);
  // Unhandled, a browser key does what it does in a browser, unless the settings turn those off.
  const bool down = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  const bool zoom = ctrl && (virtualKey == VK_OEM_PLUS || virtualKey == VK_OEM_MINUS || virtualKey == '0');
  const char* action = nullptr;
  if (virtualKey == VK_F5 || (ctrl && virtualKey == 'R')) action = "reload";
  else if (ctrl && virtualKey == 'P') action = "print";
  else if (ctrl && virtualKey == 'F') action = "find";
  else if (alt && virtualKey == VK_LEFT) action = "back";
  else if (zoom) action = "zoom";
  // Zoom keys follow the zoom setting; the others the browser keys' setting, or the handler's
  // choice for this key.
  const Json perKey = args->browserKeyEnabled();
  const bool enabled = zoom                  ? view->settings->is("IsZoomControlEnabled")
                       : perKey.is_boolean() ? perKey.get<bool>()
                                             : view->settings->is("AreBrowserAcceleratorKeysEnabled");
  Json line{{"call", "event"}, {"event", "AcceleratorKeyPressed"}, {"virtualKey", virtualKey}, {"ctrl", ctrl}, {"alt", alt},
            {"repeat", repeat}, {"keyEventKind", static_cast<int>(kind)}, {"handled", args->handled()}};
  line["browserAction"] = down && action && !args->handled() && enabled ? Json(action) : Json(nullptr);
  record(line);
}

}  // namespace standin
