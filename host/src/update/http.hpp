#pragma once
// HTTP(S) GET with libcurl, for the manifest and the release asset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexmoor::update {

struct GetRequest {
  std::string url;
  std::string accept;        // value of the Accept header
  std::size_t maxBytes = 0;  // a longer answer is refused rather than held in memory
  std::string statusErrorPrefix = "Request failed with status: ";
};

// Fetches the body into *body, reading it in pieces (room for the whole body is reserved up
// front when the answer gives a Content-Length). Redirects are followed, over HTTP(S) only.
// A status outside 200 to 299 fails with statusErrorPrefix followed by the status.
bool httpGet(const GetRequest& request, std::vector<std::uint8_t>* body, std::string* error);

// Prepares libcurl; call once from the starting thread before any request runs on another.
void prepareHttp();

}  // namespace vexmoor::update
