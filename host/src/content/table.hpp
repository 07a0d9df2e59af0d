#pragma once
// The embedded content table: lookup by path, Brotli decoding, content types.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::content {

struct Entry {
  std::string_view path;
  std::string_view contentType;
  std::span<const std::uint8_t> compressed;
  std::uint64_t originalSize = 0;
};

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct Response {
  int status = 404;                 // 200, 404 (not in the table) or 500 (entry does not decode)
  std::string_view contentType;     // of the entry; "text/plain; charset=utf-8" otherwise
  Bytes body;                       // never null
};

class Table {
 public:
  // Reads the index of a packed table. The bytes must outlive the table (they are the linked
  // blob in the program). On a malformed index, returns an empty table and sets *error.
  static Table parse(std::span<const std::uint8_t> packed, std::string* error);

  const std::vector<Entry>& entries() const { return entries_; }
  const Entry* find(std::string_view path) const;

  // Decompresses one entry; false with a reason when the stream is damaged or its size is
  // not the recorded one.
  static bool decode(const Entry& entry, std::vector<std::uint8_t>* out, std::string* error);

  // Answers a request for a path of the page's own origin. The page's text entries are kept
  // decoded, so each is decompressed once; other entries (pictures, models, fonts) are decoded
  // for each request and let go with its answer.
  Response serve(std::string_view path) const;

  // Decodes the page's text entries (HTML, scripts, style sheets) into the cache, so the first
  // requests of the page are answered without waiting for Brotli. Meant for a background
  // thread at start; safe beside serve().
  void decodeTextAhead() const;

 private:
  std::vector<Entry> entries_;
  std::map<std::string_view, std::size_t, std::less<>> byPath_;
  struct Cache {
    std::mutex mutex;
    std::map<std::size_t, Bytes> decoded;
  };
  std::unique_ptr<Cache> cache_ = std::make_unique<Cache>();
};

}  // namespace vexmoor::content
