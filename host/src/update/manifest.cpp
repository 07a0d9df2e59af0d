/*
 * Turns the manifest's JSON text into the version, address and signature of one release, or into a
 * reason why not. The version is checked first; then one object is chosen as the source, the
 * platform's entry or else the document itself. Address and signature are both read from that
 * object, so they are never mixed from two places. Here they are only checked to be non-empty
 * strings.
 */
#include "manifest.hpp"

#include <nlohmann/json.hpp>

#include "version.hpp"

namespace vexmoor::update {
namespace {

using nlohmann::json;

bool fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// `where` names the object in the message, as in: manifest: missing "url". The object must be a
// JSON object, which parseManifest checks before each call.
bool readText(const json& object, const char* field, std::string* out, std::string* error,
              const std::string& where) {
  const auto it = object.find(field);
  if (it == object.end()) return fail(error, where + ": missing \"" + field + "\"");
  if (!it->is_string()) return fail(error, where + ": \"" + field + "\" is not a string");
  *out = it->get<std::string>();
  if (out->empty()) return fail(error, where + ": \"" + field + "\" is empty");
  return true;
}

}  // namespace

std::optional<ReleaseEntry> parseManifest(std::string_view text, std::string_view platformKey,
                                          std::string* error) {
  // Parsing without exceptions: a malformed document comes back as "discarded".
  const json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) {
    fail(error, "manifest is not valid JSON");
    return std::nullopt;
  }
  if (!doc.is_object()) {
    fail(error, "manifest is not a JSON object");
    return std::nullopt;
  }
  ReleaseEntry entry;
  if (!readText(doc, "version", &entry.version, error, "manifest")) return std::nullopt;
  if (!parseVersion(entry.version)) {
    fail(error, "manifest: \"version\" is not a semantic version: " + entry.version);
    return std::nullopt;
  }

  // Points into doc and owns nothing.
  const json* source = nullptr;
  std::string where;
  const auto platforms = doc.find("platforms");
  if (platforms != doc.end()) {
    if (!platforms->is_object()) {
      fail(error, "manifest: \"platforms\" is not an object");
      return std::nullopt;
    }
    const auto it = platforms->find(std::string(platformKey));
    if (it != platforms->end()) {
      if (!it->is_object()) {
        fail(error, "manifest: platform entry \"" + std::string(platformKey) + "\" is not an object");
        return std::nullopt;
      }
      source = &*it;
      where = "platform entry \"" + std::string(platformKey) + "\"";
    }
  }
  if (!source) {
    // Also reached when "platforms" exists but lacks this key. One of the two fields is enough to
    // go on, so a manifest with a url but no signature gets the more exact message: manifest:
    // missing "signature".
    if (!doc.contains("url") && !doc.contains("signature")) {
      fail(error, "manifest has no entry for platform \"" + std::string(platformKey) + "\"");
      return std::nullopt;
    }
    source = &doc;
    where = "manifest";
  }
  if (!readText(*source, "url", &entry.url, error, where)) return std::nullopt;
  if (!readText(*source, "signature", &entry.signature, error, where)) return std::nullopt;
  return entry;
}

}  // namespace vexmoor::update
