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
  std::vector<std::uint8_t>* body = nullptr;
  std::size_t maxBytes = 0;
  bool reserved = false;
  bool tooLarge = false;
  std::string failure;  // what went wrong inside the callback (it must never throw into libcurl)
};

std::size_t keepData(Sink* sink, char* data, std::size_t n) {
  if (!sink->reserved) {
    sink->reserved = true;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return 0;  // an error page is not kept
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      if (static_cast<std::uint64_t>(length) > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;
      }
      sink->body->reserve(static_cast<std::size_t>(length));
    }
  }
  if (n > sink->maxBytes - sink->body->size()) {
    sink->tooLarge = true;
    return 0;  // aborts the transfer
  }
  sink->body->insert(sink->body->end(), data, data + n);
  return n;
}

// libcurl is C: an exception thrown through it ends the program. Out of memory while reserving
// the announced length or appending a piece ends this transfer instead.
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

}  // namespace

void prepareHttp() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool httpGet(const GetRequest& request, std::vector<std::uint8_t>* body, std::string* error) {
  prepareHttp();
  body->clear();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(error, "could not start an HTTP request");
  const std::string acceptHeader = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, acceptHeader.c_str()), curl_slist_free_all);
  if (!headers) return fail(error, "could not start an HTTP request");

  Sink sink{curl.get(), body, request.maxBytes};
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
      {"the allowed protocols", curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https")},
      {"the allowed redirect protocols", curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")},
      {"redirects", curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L)},
      {"the redirect limit", curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L)},
      {"signal-free operation", curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L)},  // a background thread
      {"the user agent", curl_easy_setopt(c, CURLOPT_USERAGENT, "vexmoor-update")},
      {"the body handler", curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData)},
      {"the body sink", curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink)},
  };
  for (const auto& o : options) {
    if (o.result != CURLE_OK)
      return fail(error, std::string("cannot set ") + o.what + " of the request: " + curl_easy_strerror(o.result));
  }

  const CURLcode result = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0 && (status < 200 || status > 299)) {
    body->clear();
    return fail(error, request.statusErrorPrefix + std::to_string(status));
  }
  if (!sink.failure.empty()) {
    body->clear();
    body->shrink_to_fit();
    return fail(error, sink.failure);
  }
  if (sink.tooLarge) {
    body->clear();
    return fail(error, "answer larger than " + std::to_string(request.maxBytes) + " bytes");
  }
  if (result != CURLE_OK) {
    body->clear();
    return fail(error, std::string(curlError[0] ? curlError : curl_easy_strerror(result)));
  }
  if (status == 0) return fail(error, "no HTTP answer");
  return true;
}

}  // namespace vexmoor::update
