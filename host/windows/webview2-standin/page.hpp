#pragma once
// Reading a page the way a browser does: which files an HTML document and its scripts name, how
// their addresses resolve, and the request a browser makes for each.
#include <string>
#include <vector>

#include "stub_support.hpp"

namespace standin {

struct Resource {
  std::string uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
  // Fetched in CORS mode: the request carries Origin and the answer must allow it.
  bool cors = false;
  const char* what = "";  // "document", "script", "module script", "style sheet", "model", "decoder", ...
};

struct Fetched {
  int status = 0;
  std::string contentType;
  std::string text;  // the body of a document or a script (what is read for further names)
};

// scheme://host[:port] of an absolute address, lower-case; "" when it has none.
std::string originOf(const std::string& uri);
// `reference` as named inside the document at `base` (absolute, root-relative or relative).
std::string resolve(const std::string& base, const std::string& reference);
// The SDK's pattern matching for filters and allowed origins: `*` any run, `?` zero or one character.
bool wildcardMatch(const std::string& pattern, const std::string& text);

// The web view's rule for a request carrying Origin to a custom scheme: why it is refused before
// the program sees it (its origin matches none of the registration's allowed origins), or "".
std::string refusalOfOrigin(const std::vector<std::string>& allowedOrigins, const std::string& origin);
// Why the answer to a CORS request does not reach the page (its Access-Control-Allow-Origin is
// missing or names another origin), or "". `allow` is the header's value, null when absent.
std::string refusalOfAnswer(const std::string* allow, const std::string& origin);

// The scripts, module preloads and style sheets an HTML document names, in document order.
std::vector<Resource> resourcesOfDocument(const std::string& html, const std::string& base);
// What a script names: its module imports (static and dynamic), the models it loads and the
// Draco decoder files of the decoder folder it sets.
std::vector<Resource> resourcesOfScript(const std::string& script, const std::string& base);

}  // namespace standin
