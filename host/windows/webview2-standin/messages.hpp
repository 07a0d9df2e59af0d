#pragma once
// What a request to the program and its answer are made of: headers, the request, the response
// (the environment makes it for the program), a deferral, and the event arguments the web view
// hands to the program's handlers.
#include <string>
#include <utility>
#include <vector>

#include "stubs.hpp"

namespace standin {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
// Header names compare without case, as in HTTP.
bool sameName(const std::string& a, const std::string& b);
const std::string* findHeader(const HeaderList& headers, const std::string& name);
// "Name: value" lines separated by CR LF (the form CreateWebResourceResponse takes).
HeaderList parseHeaderLines(const std::string& text);
Json headersJson(const HeaderList& headers);

class HeaderIterator final : public Com<StubICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(HeaderList list) : list_(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) override;
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) override;

 private:
  HeaderList list_;
  std::size_t at_ = 0;
};

class RequestHeaders final : public Com<StubICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(HeaderList list) : list_(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;
  HeaderList list_;
};

class ResponseHeaders final : public Com<StubICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(HeaderList list) : list_(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;
  HeaderList list_;
};

class Request final : public Com<StubICoreWebView2WebResourceRequest> {
 public:
  Request(std::string uri, std::string method, HeaderList headers);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;
  std::string uri;
  std::string method;
  Ref<RequestHeaders> headers;
};

class Response final : public Com<StubICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, HeaderList headers);
  ~Response() override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) override;
  // Reads the whole body the way the browser does (from the stream, to its end).
  std::size_t bodySize(std::string* firstBytes, std::size_t keep);
  IStream* content = nullptr;
  int status;
  std::string reason;
  Ref<ResponseHeaders> headers;
};

// A deferral runs `then` once, when the program completes it.
class Deferral final : public Com<StubICoreWebView2Deferral> {
 public:
  Deferral(std::string of, std::function<void()> then) : of_(std::move(of)), then_(std::move(then)) {}
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  std::string of_;
  std::function<void()> then_;
};

class ResourceRequestedArgs final : public Com<StubICoreWebView2WebResourceRequestedEventArgs2> {
 public:
  ResourceRequestedArgs(Ref<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request(std::move(request)), context(context) {}
  ~ResourceRequestedArgs() override;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  Ref<Request> request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  ICoreWebView2WebResourceResponse* response = nullptr;
  std::function<void()> whenDeferred;  // set by the web view before the event; run on Complete
  bool deferred = false;
};

class NavigationStartingArgs final : public Com<StubICoreWebView2NavigationStartingEventArgs3> {
 public:
  NavigationStartingArgs(std::string uri, bool userInitiated, UINT64 id);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** value) override;
  bool cancelled() const { return props_.value("Cancel") == true; }

 private:
  std::string uri_;
  bool userInitiated_;
  UINT64 id_;
};

class NavigationCompletedArgs final : public Com<StubICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(bool ok, COREWEBVIEW2_WEB_ERROR_STATUS error, UINT64 id, int httpStatus)
      : ok_(ok), error_(error), id_(id), httpStatus_(httpStatus) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override;
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override;

 private:
  bool ok_;
  COREWEBVIEW2_WEB_ERROR_STATUS error_;
  UINT64 id_;
  int httpStatus_;
};

class NewWindowArgs final : public Com<StubICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  NewWindowArgs(std::string uri, bool userInitiated) : uri_(std::move(uri)), userInitiated_(userInitiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  bool handled() const { return props_.value("Handled") == true; }

 private:
  std::string uri_;
  bool userInitiated_;
};

class WebMessageArgs final : public Com<StubICoreWebView2WebMessageReceivedEventArgs2> {
 public:
  // `json` is the message as JSON; `text` is set when the page posted a string.
  WebMessageArgs(std::string source, std::string json, std::optional<std::string> text)
      : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override;

 private:
  std::string source_, json_;
  std::optional<std::string> text_;
};

class ProcessFailedArgs final : public Com<StubICoreWebView2ProcessFailedEventArgs3> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exitCode)
      : kind_(kind), reason_(reason), exitCode_(exitCode) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override;
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override;
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* value) override;
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* value) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
  int exitCode_;
};

class AcceleratorKeyArgs final : public Com<StubICoreWebView2AcceleratorKeyPressedEventArgs2> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, COREWEBVIEW2_PHYSICAL_KEY_STATUS status);
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override;
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override;
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override;
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) override;
  bool handled() const { return props_.value("Handled") == true; }
  // Per key: whether the browser may act on it (unset: the settings decide).
  Json browserKeyEnabled() const { return props_.value("IsBrowserAcceleratorKeyEnabled"); }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_;
};

class BrowserExitedArgs final : public Com<StubICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  explicit BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;

 private:
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

}  // namespace standin
