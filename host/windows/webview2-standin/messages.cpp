#include "messages.hpp"

#include <cctype>

namespace standin {

namespace {
HRESULT boolOut(BOOL* out, bool value) {
  if (!out) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}
template <typename T>
HRESULT valueOut(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}
std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}
HRESULT iteratorOf(const HeaderList& list, const std::string* only, ICoreWebView2HttpHeadersCollectionIterator** out) {
  if (!out) return E_POINTER;
  HeaderList chosen;
  for (const auto& h : list)
    if (!only || sameName(h.first, *only)) chosen.push_back(h);
  *out = new HeaderIterator(std::move(chosen));
  return S_OK;
}
}  // namespace

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const std::string* findHeader(const HeaderList& headers, const std::string& name) {
  for (const auto& h : headers)
    if (sameName(h.first, name)) return &h.second;
  return nullptr;
}

HeaderList parseHeaderLines(const std::string& text) {
  HeaderList out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon != std::string::npos) out.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    start = end + 1;
  }
  return out;
}

Json headersJson(const HeaderList& headers) {
  Json out = Json::object();
  for (const auto& [name, value] : headers) {
    // A repeated header shows as HTTP would fold it.
    if (out.contains(name)) {
      out[name] = out[name].get<std::string>() + ", " + value;
    } else {
      out[name] = value;
    }
  }
  return out;
}

HRESULT HeaderIterator::GetCurrentHeader(LPWSTR* name, LPWSTR* value) {
  if (at_ >= list_.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
  const HRESULT hr = coString(wide(list_[at_].first), name);
  return FAILED(hr) ? hr : coString(wide(list_[at_].second), value);
}
HRESULT HeaderIterator::get_HasCurrentHeader(BOOL* hasCurrent) { return boolOut(hasCurrent, at_ < list_.size()); }
HRESULT HeaderIterator::MoveNext(BOOL* hasNext) {
  if (at_ < list_.size()) ++at_;
  return boolOut(hasNext, at_ < list_.size());
}

HRESULT RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  const std::string* found = findHeader(list_, utf8(name));
  if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return coString(wide(*found), value);
}
HRESULT RequestHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) {
  const std::string n = utf8(name);
  return iteratorOf(list_, &n, value);
}
HRESULT RequestHeaders::Contains(LPCWSTR name, BOOL* value) { return boolOut(value, findHeader(list_, utf8(name))); }
HRESULT RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
  record({{"call", "ICoreWebView2HttpRequestHeaders::SetHeader"}, {"name", textOrNull(name)}, {"value", textOrNull(value)}});
  RemoveHeader(name);
  list_.emplace_back(utf8(name), utf8(value));
  return S_OK;
}
HRESULT RequestHeaders::RemoveHeader(LPCWSTR name) {
  const std::string n = utf8(name);
  std::erase_if(list_, [&](const auto& h) { return sameName(h.first, n); });
  return S_OK;
}
HRESULT RequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) {
  return iteratorOf(list_, nullptr, value);
}

HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  record({{"call", "ICoreWebView2HttpResponseHeaders::AppendHeader"}, {"name", textOrNull(name)}, {"value", textOrNull(value)}});
  list_.emplace_back(utf8(name), utf8(value));
  return S_OK;
}
HRESULT ResponseHeaders::Contains(LPCWSTR name, BOOL* value) { return boolOut(value, findHeader(list_, utf8(name))); }
HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  const std::string* found = findHeader(list_, utf8(name));
  if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return coString(wide(*found), value);
}
HRESULT ResponseHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) {
  const std::string n = utf8(name);
  return iteratorOf(list_, &n, value);
}
HRESULT ResponseHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) {
  return iteratorOf(list_, nullptr, value);
}

Request::Request(std::string u, std::string m, HeaderList h)
    : uri(std::move(u)), method(std::move(m)), headers(make<RequestHeaders>(std::move(h))) {}
HRESULT Request::get_Uri(LPWSTR* value) { return coString(wide(uri), value); }
HRESULT Request::get_Method(LPWSTR* value) { return coString(wide(method), value); }
HRESULT Request::get_Content(IStream** content) { return valueOut<IStream*>(content, nullptr); }  // GET: no body
HRESULT Request::get_Headers(ICoreWebView2HttpRequestHeaders** value) {
  if (!value) return E_POINTER;
  headers->AddRef();
  *value = headers.get();
  return S_OK;
}

Response::Response(IStream* c, int s, std::string r, HeaderList h)
    : content(c), status(s), reason(std::move(r)), headers(make<ResponseHeaders>(std::move(h))) {
  if (content) content->AddRef();
}
Response::~Response() {
  if (content) content->Release();
}
HRESULT Response::get_Content(IStream** value) {
  if (!value) return E_POINTER;
  if (content) content->AddRef();
  *value = content;
  return S_OK;
}
HRESULT Response::put_Content(IStream* value) {
  if (value) value->AddRef();
  if (content) content->Release();
  content = value;
  return S_OK;
}
HRESULT Response::get_Headers(ICoreWebView2HttpResponseHeaders** value) {
  if (!value) return E_POINTER;
  headers->AddRef();
  *value = headers.get();
  return S_OK;
}
HRESULT Response::get_StatusCode(int* value) { return valueOut(value, status); }
HRESULT Response::put_StatusCode(int value) {
  status = value;
  return S_OK;
}
HRESULT Response::get_ReasonPhrase(LPWSTR* value) { return coString(wide(reason), value); }
HRESULT Response::put_ReasonPhrase(LPCWSTR value) {
  reason = utf8(value);
  return S_OK;
}
std::size_t Response::bodySize(std::string* firstBytes, std::size_t keep) {
  if (!content) return 0;
  const LARGE_INTEGER start{};
  content->Seek(start, STREAM_SEEK_SET, nullptr);
  std::size_t total = 0;
  char buffer[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = content->Read(buffer, sizeof buffer, &got);
    if (got > 0) {
      if (firstBytes && firstBytes->size() < keep)
        firstBytes->append(buffer, std::min<std::size_t>(got, keep - firstBytes->size()));
      total += got;
    }
    if (FAILED(hr) || hr == S_FALSE || got == 0) break;
  }
  return total;
}

HRESULT Deferral::Complete() {
  record({{"call", "ICoreWebView2Deferral::Complete"}, {"of", of_}});
  if (!then_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // completed twice
  auto then = std::move(then_);
  then_ = nullptr;
  post(std::move(then));
  return S_OK;
}

ResourceRequestedArgs::~ResourceRequestedArgs() {
  if (response) response->Release();
}
HRESULT ResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** value) {
  if (!value) return E_POINTER;
  request->AddRef();
  *value = request.get();
  return S_OK;
}
HRESULT ResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** value) {
  if (!value) return E_POINTER;
  if (response) response->AddRef();
  *value = response;
  return S_OK;
}
HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* value) {
  if (value) value->AddRef();
  if (response) response->Release();
  response = value;
  return S_OK;
}
HRESULT ResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** value) {
  if (!value) return E_POINTER;
  record({{"call", "ICoreWebView2WebResourceRequestedEventArgs::GetDeferral"}, {"uri", request->uri}});
  deferred = true;
  *value = new Deferral("WebResourceRequested", whenDeferred);
  return S_OK;
}
HRESULT ResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) {
  return valueOut(value, context);
}

NavigationStartingArgs::NavigationStartingArgs(std::string uri, bool userInitiated, UINT64 id)
    : uri_(std::move(uri)), userInitiated_(userInitiated), id_(id) {}
HRESULT NavigationStartingArgs::get_Uri(LPWSTR* value) { return coString(wide(uri_), value); }
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value) { return boolOut(value, userInitiated_); }
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value) { return boolOut(value, false); }
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* value) { return valueOut(value, id_); }
HRESULT NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders** value) {
  if (!value) return E_POINTER;
  *value = new RequestHeaders({});
  return S_OK;
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value) { return boolOut(value, ok_); }
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) { return valueOut(value, error_); }
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* value) { return valueOut(value, id_); }
HRESULT NavigationCompletedArgs::get_HttpStatusCode(int* value) { return valueOut(value, httpStatus_); }

HRESULT NewWindowArgs::get_Uri(LPWSTR* value) { return coString(wide(uri_), value); }
HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* value) { return boolOut(value, userInitiated_); }

HRESULT WebMessageArgs::get_Source(LPWSTR* value) { return coString(wide(source_), value); }
HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* value) { return coString(wide(json_), value); }
HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* value) {
  if (!value) return E_POINTER;
  if (!text_) {
    *value = nullptr;
    return E_INVALIDARG;  // what the SDK answers when the message is not a string
  }
  return coString(wide(*text_), value);
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) { return valueOut(value, kind_); }
HRESULT ProcessFailedArgs::get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) { return valueOut(value, reason_); }
HRESULT ProcessFailedArgs::get_ExitCode(int* value) { return valueOut(value, exitCode_); }
HRESULT ProcessFailedArgs::get_ProcessDescription(LPWSTR* value) { return coString(L"", value); }

AcceleratorKeyArgs::AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, COREWEBVIEW2_PHYSICAL_KEY_STATUS status)
    : kind_(kind), key_(key), status_(status) {}
HRESULT AcceleratorKeyArgs::get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) { return valueOut(value, kind_); }
HRESULT AcceleratorKeyArgs::get_VirtualKey(UINT* value) { return valueOut(value, key_); }
HRESULT AcceleratorKeyArgs::get_KeyEventLParam(INT* value) {
  // As WM_KEYDOWN's lParam: repeat count, scan code, extended, previous state, transition.
  const UINT32 lp = (status_.RepeatCount & 0xFFFF) | ((status_.ScanCode & 0xFF) << 16) | (status_.IsExtendedKey ? 1u << 24 : 0) |
                    (status_.IsMenuKeyDown ? 1u << 29 : 0) | (status_.WasKeyDown ? 1u << 30 : 0) |
                    (status_.IsKeyReleased ? 1u << 31 : 0);
  return valueOut(value, static_cast<INT>(lp));
}
HRESULT AcceleratorKeyArgs::get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) { return valueOut(value, status_); }

HRESULT BrowserExitedArgs::get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) { return valueOut(value, kind_); }
HRESULT BrowserExitedArgs::get_BrowserProcessId(UINT32* value) { return valueOut<UINT32>(value, GetCurrentProcessId()); }

}  // namespace standin
