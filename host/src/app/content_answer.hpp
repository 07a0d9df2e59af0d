#pragma once
// The answer to a request of the private origin, the same on every backend: the path looked up
// in the content table, the status with its reason, and the headers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace vexmoor::app {

struct ContentAnswer {
  int status = 404;
  std::string reason;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
  std::shared_ptr<const std::vector<std::uint8_t>> body;     // never null
};

// The path of `uri` below `origin` ("vexmoor://app"), as requested (never decoded), without its
// query or fragment; empty when `uri` is not of that origin.
std::string contentPath(std::string_view uri, std::string_view origin);

// What the content handler answers for `uri`, completed: a body (empty if none), a content type
// (plain text when the handler gave none), the reason of the status, and the headers. The page's
// module script and style sheet are requested in CORS mode, so every answer carries
// Access-Control-Allow-Origin with the page's own origin.
ContentAnswer answerContent(std::string_view uri, std::string_view origin, const platform::ContentHandler& content);

const char* reasonPhrase(int status);

// "Name: value" lines joined by CR LF, the form a raw response header block takes.
std::string headerBlock(const ContentAnswer& answer);

}  // namespace vexmoor::app
