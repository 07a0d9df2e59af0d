// HTTP(S) GET with WinHTTP, Windows' own HTTP stack (its proxy settings and certificate store),
// for the manifest and the release asset: the transport under fetch.cpp, with the same rules as
// the libcurl one (http.hpp), redirects followed by hand so that each hop is checked, and time
// limits on resolving, connecting, sending and each wait for more of the answer.
#include <windows.h>
#include <winhttp.h>

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "http.hpp"
#include "platform/win32_text.hpp"
#include "winhttp_redirect.hpp"

namespace vexmoor::update {
namespace {

// Milliseconds, handed to WinHttpSetTimeouts in httpStream. None of them bounds the whole
// transfer: a large download may go on for as long as no single wait exceeds its limit.
constexpr int kResolveTimeoutMs = 30000;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 30000;
constexpr int kReceiveTimeoutMs = 60000;  // between two pieces of the answer

// Owns one WinHTTP handle and closes it on every way out of a scope. Copying is deleted because
// two owners would close the same handle twice. Assigning to h directly, as httpStream does for
// its session, leaks nothing only while h is still null.
struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle = nullptr) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
  explicit operator bool() const { return h != nullptr; }
};

bool fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// The texts for WinHTTP's own codes (12000 and up) are in winhttp.dll, not in the system's table,
// so both are searched. IGNORE_INSERTS keeps FormatMessageW from looking for arguments that are
// not passed. A code without a text comes out as "error 12345"; with one, the number follows the
// text in brackets.
std::string systemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     (winhttp ? FORMAT_MESSAGE_FROM_HMODULE : 0),
                                 winhttp, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text = n && buffer ? platform::narrow(buffer) : "";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text + " (" + std::to_string(code) + ")";
}

struct Url {
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
};

// Only http:// and https:// addresses, with a host; user names in the address are refused.
bool parseUrl(const std::string& text, Url* url, std::string* error) {
  // Without "://" the whole text lands in scheme, hence the second find in the test below; such
  // text is left for WinHttpCrackUrl to judge.
  std::string scheme = text.substr(0, text.find("://"));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (text.find("://") != std::string::npos && scheme != "http" && scheme != "https")
    return fail(error, "only http:// and https:// addresses are fetched, not " + text);
  const std::wstring wide = platform::widen(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A null pointer with a nonzero length asks WinHttpCrackUrl for a pointer into the input instead
  // of a copy. The pieces are therefore not null-terminated, must be read by their lengths, and
  // hold only while `wide` lives.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts))
    return fail(error, "not an HTTP(S) address: " + text);
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return fail(error, "only http:// and https:// addresses are fetched, not " + text);
  if (parts.dwHostNameLength == 0) return fail(error, "no host in " + text);
  if (parts.dwUserNameLength != 0) return fail(error, "an address with a user name is refused: " + text);
  url->https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  url->host.assign(parts.lpszHostName, parts.dwHostNameLength);
  url->port = parts.nPort;
  url->pathAndQuery.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) {
    std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // For /file?x=1#top the extra part is ?x=1#top, and ?x=1 is kept. Without a # the find gives
    // npos and substr keeps everything.
    extra = extra.substr(0, extra.find(L'#'));  // the fragment is not sent
    url->pathAndQuery += extra;
  }
  if (url->pathAndQuery.empty()) url->pathAndQuery = L"/";
  return true;
}

// Asks twice: the first call, with no buffer, is meant to fail and sets size to the bytes needed,
// terminator included; the second fills the buffer and sets size to the bytes without the
// terminator, to which value is cut. A missing header gives an empty string, as does any other
// failure.
std::wstring header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return L"";
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return L"";
  value.resize(size / sizeof(wchar_t));
  return value;
}

}  // namespace

std::string escapeNonAscii(const std::string& address) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  return out;
}

std::string resolveLocation(const std::string& base, const std::wstring& location) {
  std::wstring out(2048, L'\0');
  DWORD size = static_cast<DWORD>(out.size());
  const std::wstring wideBase = platform::widen(base);
  using CombineFn = HRESULT(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, DWORD*, DWORD);
  static const auto combine = reinterpret_cast<CombineFn>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"shlwapi.dll"), "UrlCombineW")));
#ifndef URL_ESCAPE_AS_UTF8
#define URL_ESCAPE_AS_UTF8 0x00040000
#endif
  // UrlCombineW is asked to escape what lies outside ASCII as UTF-8, but not every version of
  // it does (Wine's leaves such characters as they are): the escaping is finished here.
  if (combine && SUCCEEDED(combine(wideBase.c_str(), location.c_str(), out.data(), &size, URL_ESCAPE_AS_UTF8))) {
    out.resize(size);
    return escapeNonAscii(platform::narrow(out));
  }
  return escapeNonAscii(platform::narrow(location));
}

// Nothing to set up ahead of time: each httpStream call opens its own session.
void prepareHttp() {}

bool httpStream(const GetRequest& request, const BodyWriter& write, std::string* error) {
  // WinHTTP trusts the system's certificate store only.
  if (!request.trustedCertificates.empty())
    return fail(error, "this transport cannot trust a certificate file of its own (" + request.trustedCertificates + ")");
  Handle session(WinHttpOpen(L"vexmoor-update", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  // Automatic proxy needs Windows 8.1 or later; where that access type is refused, the default
  // proxy setting serves instead.
  if (!session) session.h = WinHttpOpen(L"vexmoor-update", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return fail(error, "could not start an HTTP request: " + systemText(GetLastError()));
  if (!WinHttpSetTimeouts(session.h, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs))
    return fail(error, "cannot set the time limits of the request: " + systemText(GetLastError()));

  std::string address = request.url;
  bool https = false;
  // One pass for each request. hop counts the redirects already followed, so with kMaxRedirects at
  // 10 a redirect answered at hop 10 fails, after eleven requests. connection and req belong to
  // the pass and close, request first, before the next hop; the session lasts for all of them.
  for (int hop = 0;; ++hop) {
    Url url;
    if (!parseUrl(address, &url, error)) return false;
    // A request made over https stays there: a redirect to plain http would hand the answer to
    // anyone on the way.
    if (hop == 0) https = url.https;
    if (https && !url.https) return fail(error, "refused a redirect that leaves https: " + address);
    Handle connection(WinHttpConnect(session.h, url.host.c_str(), url.port, 0));
    if (!connection) return fail(error, "cannot reach " + address + ": " + systemText(GetLastError()));
    Handle req(WinHttpOpenRequest(connection.h, L"GET", url.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, url.https ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return fail(error, "could not start an HTTP request: " + systemText(GetLastError()));
    // Redirects are followed below, one checked hop at a time.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    // Must be set before sending: by default WinHTTP follows redirects itself, and those hops
    // would bypass the checks of this loop.
    if (!WinHttpSetOption(req.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never))
      return fail(error, "cannot set the redirect policy of the request: " + systemText(GetLastError()));
    const std::wstring accept = L"Accept: " + platform::widen(request.accept);
    if (!WinHttpSendRequest(req.h, accept.c_str(), static_cast<DWORD>(accept.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(req.h, nullptr))
      return fail(error, "request to " + address + " failed: " + systemText(GetLastError()));

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX))
      return fail(error, "no HTTP answer");
    // Other 3xx answers, such as 304, fall through to the failure below.
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      const std::wstring location = header(req.h, WINHTTP_QUERY_LOCATION);
      if (location.empty()) return fail(error, request.statusErrorPrefix + std::to_string(status));
      if (hop >= kMaxRedirects) return fail(error, "more than " + std::to_string(kMaxRedirects) + " redirects");
      address = resolveLocation(address, location);
      continue;
    }
    if (status < 200 || status > 299) return fail(error, request.statusErrorPrefix + std::to_string(status));

    const std::string tooLarge = "answer larger than " + std::to_string(request.maxBytes) + " bytes";
    // Stays empty without a readable Content-Length, as with a chunked answer; the size limit then
    // rests on the running count, and the length check at the end is left out.
    std::optional<unsigned long long> announced;
    try {
      const std::wstring length = header(req.h, WINHTTP_QUERY_CONTENT_LENGTH);
      if (!length.empty()) announced = std::stoull(length);
    } catch (const std::exception&) {
      // An unreadable Content-Length: the pieces are counted as they come.
    }
    if (announced && *announced > request.maxBytes) return fail(error, tooLarge);
    std::vector<std::uint8_t> piece;
    std::size_t received = 0;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(req.h, &available))
        return fail(error, "the answer from " + address + " broke off: " + systemText(GetLastError()));
      if (available == 0) break;
      // received never exceeds maxBytes, so the subtraction cannot wrap. With maxBytes 100 and 90
      // received, 10 more pass and 11 are refused before they are read. A maxBytes left at 0
      // refuses any body that has bytes.
      if (available > request.maxBytes - received) return fail(error, tooLarge);
      DWORD read = 0;
      try {
        piece.resize(available);
      } catch (const std::bad_alloc&) {
        return fail(error, "not enough memory for the answer");
      }
      if (!WinHttpReadData(req.h, piece.data(), available, &read))
        return fail(error, "the answer from " + address + " broke off: " + systemText(GetLastError()));
      if (read == 0) break;
      received += read;
      std::string why;
      // Stays false when write throws, so a refusal and an exception meet in the one test below.
      bool kept = false;
      try {
        kept = write(piece.data(), read, &why);
      } catch (const std::exception& e) {
        why = std::string("cannot keep the answer: ") + e.what();
      } catch (...) {
        why = "cannot keep the answer";
      }
      if (!kept) return fail(error, why.empty() ? "cannot keep the answer" : why);
    }
    // Both exits of the loop look like a normal end, so a transfer that stopped early without a
    // WinHTTP error is caught here, by the count.
    if (announced && received != *announced)
      return fail(error, "the answer from " + address + " ended after " + std::to_string(received) + " of " +
                             std::to_string(*announced) + " bytes");
    return true;
  }
}

}  // namespace vexmoor::update
