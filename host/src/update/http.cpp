#include "http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vexmoor::update {
namespace {

struct Sink {
  CURL* curl = nullptr;
  std::vector<std::uint8_t>* body = nullptr;
  std::size_t maxBytes = 0;
  bool reserved = false;
  bool tooLarge = false;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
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
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // The URL comes from the network: nothing but HTTP(S), also after a redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // this runs on a background thread
  curl_easy_setopt(c, CURLOPT_USERAGENT, "vexmoor-update");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  char curlError[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);

  const CURLcode result = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0 && (status < 200 || status > 299)) {
    body->clear();
    return fail(error, request.statusErrorPrefix + std::to_string(status));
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
