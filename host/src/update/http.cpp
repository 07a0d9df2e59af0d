// The libcurl transport of the update.
#include "http.hpp"

#include <curl/curl.h>

#if LIBCURL_VERSION_NUM < 0x075500
#error "libcurl 7.85.0 or later is needed (CURLOPT_PROTOCOLS_STR keeps downloads to HTTP(S))"
#endif

#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace vexmoor::update {
namespace {

struct Sink {
  CURL* curl = nullptr;
  const BodyWriter* write = nullptr;
  std::size_t maxBytes = 0;
  std::size_t received = 0;
  bool checked = false;
  bool tooLarge = false;
  std::string failure;  // what went wrong inside the callback (it must never throw into libcurl)
};

std::size_t keepData(Sink* sink, char* data, std::size_t n) {
  if (!sink->checked) {
    sink->checked = true;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return 0;  // an error page is not handed on
  }
  if (n > sink->maxBytes - sink->received) {
    sink->tooLarge = true;
    return 0;  // aborts the transfer
  }
  sink->received += n;
  std::string failure;
  if (!(*sink->write)(reinterpret_cast<const std::uint8_t*>(data), n, &failure)) {
    sink->failure = failure.empty() ? "the answer could not be kept" : failure;
    return 0;
  }
  return n;
}

// libcurl is C: an exception thrown through it ends the program. One thrown while keeping a
// piece ends this transfer instead.
std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  try {
    return keepData(sink, data, size * count);
  } catch (const std::bad_alloc&) {
    sink->failure = "not enough memory for the answer";
  } catch (const std::exception& e) {
    sink->failure = std::string("cannot keep the answer: ") + e.what();
  } catch (...) {
    sink->failure = "cannot keep the answer";
  }
  return 0;  // aborts the transfer
}

bool fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

bool startsWithNoCase(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void prepareHttp() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool httpStream(const GetRequest& request, const BodyWriter& write, std::string* error) {
  prepareHttp();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(error, "could not start an HTTP request");
  const std::string acceptHeader = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, acceptHeader.c_str()), curl_slist_free_all);
  if (!headers) return fail(error, "could not start an HTTP request");

  // A request made over https stays there: a redirect to plain http would hand the answer to
  // whoever sits on the way.
  const bool https = startsWithNoCase(request.url, "https://");
  const char* protocols = https ? "https" : "http,https";

  Sink sink{curl.get(), &write, request.maxBytes};
  CURL* c = curl.get();
  char curlError[CURL_ERROR_SIZE] = {};
  // Every option below matters: a request that cannot be limited to what is asked is not sent.
  const struct {
    const char* what;
    CURLcode result;
  } options[] = {
      {"the error buffer", curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError)},
      {"the address", curl_easy_setopt(c, CURLOPT_URL, request.url.c_str())},
      {"the Accept header", curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get())},
      // The URL comes from the network: nothing but HTTP(S), also after a redirect.
      {"the allowed protocols", curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols)},
      {"the allowed redirect protocols", curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols)},
      {"redirects", curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L)},
      {"the redirect limit", curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects))},
      // An announced length above the limit ends the transfer before its body is read.
      {"the size limit", curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes))},
      {"signal-free operation", curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L)},  // a background thread
      {"the user agent", curl_easy_setopt(c, CURLOPT_USERAGENT, "vexmoor-update")},
      {"the body handler", curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData)},
      {"the body sink", curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink)},
      {"the trusted certificates",
       request.trustedCertificates.empty() ? CURLE_OK
                                           : curl_easy_setopt(c, CURLOPT_CAINFO, request.trustedCertificates.c_str())},
  };
  for (const auto& o : options) {
    if (o.result != CURLE_OK)
      return fail(error, std::string("cannot set ") + o.what + " of the request: " + curl_easy_strerror(o.result));
  }

  const CURLcode result = curl_easy_perform(c);
  if (result == CURLE_TOO_MANY_REDIRECTS)
    return fail(error, "more than " + std::to_string(kMaxRedirects) + " redirects");
  if (result == CURLE_UNSUPPORTED_PROTOCOL) {
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    char* to = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &to);
    const std::string where = to ? std::string(" (to ") + to + ")" : std::string();
    if (redirects > 0 || to)
      return fail(error, std::string(https ? "refused a redirect that leaves https"
                                           : "refused a redirect to a scheme other than http(s)") + where);
    return fail(error, https ? "only https addresses can be fetched here" : "only http(s) addresses can be fetched");
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0 && (status < 200 || status > 299))
    return fail(error, request.statusErrorPrefix + std::to_string(status));
  if (!sink.failure.empty()) return fail(error, sink.failure);
  if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
    return fail(error, "answer larger than " + std::to_string(request.maxBytes) + " bytes");
  if (result != CURLE_OK) return fail(error, std::string(curlError[0] ? curlError : curl_easy_strerror(result)));
  if (status == 0) return fail(error, "no HTTP answer");
  return true;
}

}  // namespace vexmoor::update
