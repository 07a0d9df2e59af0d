#pragma once
// HTTP(S) GET for the manifest and the release asset. A platform's transport (libcurl here)
// implements httpStream; the memory and file forms below are built on it in fetch.cpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexmoor::update {

struct GetRequest {
  std::string url;
  std::string accept;        // value of the Accept header
  std::size_t maxBytes = 0;  // a longer answer is refused (see httpStream)
  std::string statusErrorPrefix = "Request failed with status: ";
  // A PEM file of certificates trusted instead of the system's (a test server's own); empty: the
  // system's. A transport that cannot honour it fails the request.
  std::string trustedCertificates;
};

// Receives the body in pieces, in order. Returning false (reason in *error) ends the transfer.
using BodyWriter = std::function<bool(const std::uint8_t* data, std::size_t size, std::string* error)>;

// Redirects followed at most; one more fails the request.
inline constexpr int kMaxRedirects = 10;

// Fetches `request.url` and hands its body to `write`. What every transport guarantees:
// - only http:// and https:// addresses, also after a redirect; a request that starts on https://
//   never leaves it (a redirect to http:// fails); at most kMaxRedirects redirects;
// - a status outside 200 to 299 fails with statusErrorPrefix followed by the status, and none of
//   that answer's body reaches `write`;
// - an announced Content-Length above maxBytes fails before `write` sees a byte, and so does the
//   piece that would take the received total above maxBytes; the error then reads
//   "answer larger than <maxBytes> bytes";
// - a body shorter than announced fails;
// - an exception thrown by `write` ends the transfer (a failure), never the program.
bool httpStream(const GetRequest& request, const BodyWriter& write, std::string* error);

// The whole body in memory (for the manifest, which is small). *body is empty after a failure.
bool httpGet(const GetRequest& request, std::vector<std::uint8_t>* body, std::string* error);

// Streams the body into a new file at `path` (which must not exist yet); after a failure the file
// is gone.
bool httpDownload(const GetRequest& request, const std::string& path, std::string* error);

// Prepares the transport; call once from the starting thread before any request runs on another.
void prepareHttp();

}  // namespace vexmoor::update
