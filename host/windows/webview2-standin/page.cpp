#include "page.hpp"

#include <cctype>
#include <map>

namespace standin {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

// The attributes of the tag that starts at `at` ("<name ..."); `end` is set past its '>'.
std::map<std::string, std::string> attributesOf(const std::string& html, std::size_t at, std::size_t* end) {
  std::map<std::string, std::string> out;
  std::size_t i = at + 1;
  while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') ++i;
  while (i < html.size() && html[i] != '>') {
    if (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/') {
      ++i;
      continue;
    }
    std::size_t nameEnd = i;
    while (nameEnd < html.size() && html[nameEnd] != '=' && html[nameEnd] != '>' &&
           !std::isspace(static_cast<unsigned char>(html[nameEnd])))
      ++nameEnd;
    const std::string name = lower(html.substr(i, nameEnd - i));
    i = nameEnd;
    while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char q = html[i++];
        const std::size_t close = html.find(q, i);
        value = html.substr(i, close == std::string::npos ? std::string::npos : close - i);
        i = close == std::string::npos ? html.size() : close + 1;
      } else {
        const std::size_t start = i;
        while (i < html.size() && html[i] != '>' && !std::isspace(static_cast<unsigned char>(html[i]))) ++i;
        value = html.substr(start, i - start);
      }
    }
    out[name] = value;
  }
  *end = i < html.size() ? i + 1 : html.size();
  return out;
}

// The string literal that ends just before `close` (a quote), or "" if none is on that line.
std::string literalEndingAt(const std::string& text, std::size_t close) {
  const char q = text[close];
  for (std::size_t i = close; i-- > 0 && close - i < 300;) {
    if (text[i] == '\n') return "";
    if (text[i] == q) return text.substr(i + 1, close - i - 1);
  }
  return "";
}

// The literal that starts at `open` (a quote), or "" if it does not end on that line.
std::string literalStartingAt(const std::string& text, std::size_t open) {
  const char q = text[open];
  for (std::size_t i = open + 1; i < text.size() && i - open < 300; ++i) {
    if (text[i] == '\n') return "";
    if (text[i] == q) return text.substr(open + 1, i - open - 1);
  }
  return "";
}

bool local(const std::string& ref) { return ref.starts_with("/") || ref.starts_with("./") || ref.starts_with("../"); }

}  // namespace

std::string originOf(const std::string& uri) {
  const auto colon = uri.find("://");
  if (colon == std::string::npos || colon == 0) return "";
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return "";
  }
  const std::size_t end = uri.find_first_of("/?#", colon + 3);
  return lower(uri.substr(0, end == std::string::npos ? std::string::npos : end));
}

std::string resolve(const std::string& base, const std::string& reference) {
  std::string ref = reference.substr(0, reference.find('#'));
  const auto colon = ref.find(':');
  const auto slash = ref.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return ref;  // has its own scheme
  const std::string origin = originOf(base);
  if (ref.starts_with("//")) return base.substr(0, base.find(':') + 1) + ref;
  std::string path;
  if (ref.starts_with("/")) {
    path = ref;
  } else {
    std::string basePath = base.substr(origin.size());
    basePath = basePath.substr(0, basePath.find_first_of("?#"));
    path = basePath.substr(0, basePath.rfind('/') + 1) + ref;
  }
  // Dot segments, as a URL parser removes them.
  std::vector<std::string> parts;
  std::string query;
  if (const auto q = path.find('?'); q != std::string::npos) {
    query = path.substr(q);
    path.resize(q);
  }
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      if (end == path.size()) parts.emplace_back();
    } else if (part == ".") {
      if (end == path.size()) parts.emplace_back();
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = origin;
  for (const auto& p : parts) out += "/" + p;
  if (parts.empty()) out += "/";
  return out + query;
}

bool wildcardMatch(const std::string& pattern, const std::string& text) {
  // match[i][j]: pattern[i..] matches text[j..]
  std::vector<std::vector<char>> match(pattern.size() + 1, std::vector<char>(text.size() + 1, 0));
  match[pattern.size()][text.size()] = 1;
  for (std::size_t i = pattern.size(); i-- > 0;) {
    for (std::size_t j = text.size() + 1; j-- > 0;) {
      const char p = pattern[i];
      bool m = false;
      if (p == '*') {
        m = match[i + 1][j] || (j < text.size() && match[i][j + 1]);
      } else if (p == '?') {
        m = match[i + 1][j] || (j < text.size() && match[i + 1][j + 1]);
      } else {
        m = j < text.size() && std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(text[j])) &&
            match[i + 1][j + 1];
      }
      match[i][j] = m;
    }
  }
  return match[0][0];
}

std::string refusalOfOrigin(const std::vector<std::string>& allowedOrigins, const std::string& origin) {
  for (const auto& pattern : allowedOrigins)
    if (wildcardMatch(pattern, origin)) return "";
  return "the origin is not in the scheme registration's allowedOrigins";
}

std::string refusalOfAnswer(const std::string* allow, const std::string& origin) {
  if (!allow) return "no Access-Control-Allow-Origin in the answer to a CORS request";
  if (*allow != "*" && *allow != origin) return "Access-Control-Allow-Origin names another origin: " + *allow;
  return "";
}

std::vector<Resource> resourcesOfDocument(const std::string& html, const std::string& base) {
  std::vector<Resource> out;
  const std::string text = lower(html);
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    std::size_t end = at + 1;
    const bool script = text.compare(at, 7, "<script") == 0;
    const bool link = text.compare(at, 5, "<link") == 0;
    if (!script && !link) {
      ++at;
      continue;
    }
    const auto attrs = attributesOf(html, at, &end);
    const bool crossorigin = attrs.count("crossorigin") > 0;
    if (script && attrs.count("src")) {
      const auto type = attrs.find("type");
      const bool module = type != attrs.end() && lower(type->second) == "module";
      // Module scripts are always fetched in CORS mode; classic ones when marked crossorigin.
      out.push_back({resolve(base, attrs.at("src")), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, module || crossorigin,
                     module ? "module script" : "script"});
    } else if (link && attrs.count("href") && attrs.count("rel")) {
      const std::string rel = lower(attrs.at("rel"));
      if (rel == "stylesheet") {
        out.push_back({resolve(base, attrs.at("href")), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET, crossorigin, "style sheet"});
      } else if (rel == "modulepreload") {
        out.push_back({resolve(base, attrs.at("href")), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, true, "module script"});
      } else if (rel == "icon" || rel == "shortcut icon") {
        out.push_back({resolve(base, attrs.at("href")), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, crossorigin, "icon"});
      }
    }
    at = end;
  }
  return out;
}

std::vector<Resource> resourcesOfScript(const std::string& script, const std::string& base) {
  std::vector<Resource> out;
  // Module imports: `from"./x.js"`, `import"./x.js"`, `import("./x.js")`, fetched as module scripts.
  for (const char* keyword : {"from", "import", "import("}) {
    const std::string k = keyword;
    std::size_t at = 0;
    while ((at = script.find(k, at)) != std::string::npos) {
      std::size_t q = at + k.size();
      while (q < script.size() && script[q] == ' ') ++q;
      const bool wordStart = at == 0 || !(std::isalnum(static_cast<unsigned char>(script[at - 1])) || script[at - 1] == '_' ||
                                          script[at - 1] == '$' || script[at - 1] == '.');
      if (wordStart && q < script.size() && isQuote(script[q])) {
        const std::string ref = literalStartingAt(script, q);
        if (local(ref) && (ref.ends_with(".js") || ref.ends_with(".mjs")))
          out.push_back({resolve(base, ref), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, true, "module script"});
      }
      at += k.size();
    }
  }
  // Models named by their path (three.js loads them with fetch).
  for (const char* ext : {".glb", ".gltf"}) {
    const std::string e = ext;
    std::size_t at = 0;
    while ((at = script.find(e, at)) != std::string::npos) {
      const std::size_t close = at + e.size();
      if (close < script.size() && isQuote(script[close])) {
        const std::string ref = literalEndingAt(script, close);
        if (local(ref) && ref.find("${") == std::string::npos)
          out.push_back({resolve(base, ref), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, false, "model"});
      }
      at = close;
    }
  }
  // The Draco decoder: its folder as the loader is told it, and the WebAssembly build's two files
  // (what a browser with WebAssembly loads) when the script names them.
  const std::string setter = "setDecoderPath(";
  for (std::size_t at = 0; (at = script.find(setter, at)) != std::string::npos; at += setter.size()) {
    const std::size_t q = at + setter.size();
    if (q >= script.size() || !isQuote(script[q])) continue;
    const std::string folder = literalStartingAt(script, q);
    if (!local(folder)) continue;
    for (const char* file : {"draco_wasm_wrapper.js", "draco_decoder.wasm"}) {
      if (script.find(file) != std::string::npos)
        out.push_back({resolve(base, folder + (folder.ends_with("/") ? "" : "/") + file), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
                       false, "decoder"});
    }
  }
  return out;
}

}  // namespace standin
