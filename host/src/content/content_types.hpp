#pragma once
#include <string_view>

namespace vexmoor::content {

// The content type that answers a path, chosen from its extension (case-insensitive).
// Unknown extensions get "application/octet-stream".
std::string_view contentTypeFor(std::string_view path);

// True for types worth compressing in Brotli's text mode.
bool isTextType(std::string_view contentType);

}  // namespace vexmoor::content
