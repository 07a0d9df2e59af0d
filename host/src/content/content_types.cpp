#include "content_types.hpp"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace vexmoor::content {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"jpg", "image/jpeg"},
    {"png", "image/png"},
    {"json", "application/json"},
    {"glb", "model/gltf-binary"},
    {"wasm", "application/wasm"},
    {"woff2", "font/woff2"},
}};
}  // namespace

std::string_view contentTypeFor(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/v1.2/readme" has its last dot at 3 and
  // its last slash at 5, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  // std::tolower is undefined for negative values, which a plain char can hold.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

bool isTextType(std::string_view contentType) {
  return contentType.starts_with("text/") || contentType == "image/svg+xml" ||
         contentType == "application/json";
}

}  // namespace vexmoor::content
