#include "content_answer.hpp"

#include <cctype>

namespace vexmoor::app {

namespace {
bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

std::string contentPath(std::string_view uri, std::string_view origin) {
  if (uri.size() <= origin.size() || !sameNoCase(uri.substr(0, origin.size()), origin) || uri[origin.size()] != '/')
    return "";
  std::string_view path = uri.substr(origin.size());
  return std::string(path.substr(0, path.find_first_of("?#")));
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return status >= 500 ? "Internal Server Error" : "Error";
  }
}

ContentAnswer answerContent(std::string_view uri, std::string_view origin, const platform::ContentHandler& content) {
  platform::ContentResponse r;
  const std::string path = contentPath(uri, origin);
  if (!path.empty() && content) r = content(path);
  ContentAnswer a;
  a.status = r.status;
  a.reason = reasonPhrase(r.status);
  a.contentType = r.contentType.empty() ? "text/plain; charset=utf-8" : r.contentType;
  a.body = r.body ? r.body : std::make_shared<const std::vector<std::uint8_t>>();
  a.headers = {{"Content-Type", a.contentType},
               {"Content-Length", std::to_string(a.body->size())},
               {"Access-Control-Allow-Origin", std::string(origin)}};
  return a;
}

std::string headerBlock(const ContentAnswer& answer) {
  std::string out;
  for (const auto& [name, value] : answer.headers) {
    if (!out.empty()) out += "\r\n";
    out += name + ": " + value;
  }
  return out;
}

}  // namespace vexmoor::app
