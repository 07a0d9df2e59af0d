#include "table.hpp"

#include <brotli/decode.h>

#include <cstring>
#include <utility>

#include "format.hpp"

namespace vexmoor::content {

namespace {

// Little-endian cursor over the packed bytes. pos_ never passes the end, so size minus pos_ cannot
// wrap, and a failed read changes neither the position nor the output.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool u16(std::uint64_t* v) { return uint(2, v); }
  bool u32(std::uint64_t* v) { return uint(4, v); }
  bool u64(std::uint64_t* v) { return uint(8, v); }
  bool text(std::size_t n, std::string_view* out) {
    if (bytes_.size() - pos_ < n) return false;
    *out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return true;
  }
  bool raw(std::size_t n, std::string_view* out) { return text(n, out); }
  std::size_t pos() const { return pos_; }

 private:
  bool uint(std::size_t n, std::uint64_t* v) {
    if (bytes_.size() - pos_ < n) return false;
    std::uint64_t r = 0;
    // Each byte is widened to 64 bits before the shift, which reaches 56 for the last byte of a
    // u64.
    for (std::size_t i = 0; i < n; ++i) r |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
    pos_ += n;
    *v = r;
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Appends the low n bytes of v, lowest first: 300 in two bytes becomes 2C 01.
void put(std::vector<std::uint8_t>* out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes textBody(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

}  // namespace

std::vector<std::uint8_t> packTable(const std::vector<PackedEntry>& entries, std::uint32_t quality) {
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  put(&out, kFormatVersion, 4);
  put(&out, quality, 4);
  put(&out, entries.size(), 4);
  // 16 header bytes are already written, and the data start field adds 8. One entry with path "/a"
  // and type "image/png" adds 2 + 2 + 2 + 9 + 24 = 39, so its data starts at 63.
  std::size_t indexSize = out.size() + 8;
  for (const auto& e : entries) indexSize += 2 + e.path.size() + 2 + e.contentType.size() + 24;
  put(&out, indexSize, 8);
  std::uint64_t offset = 0;
  for (const auto& e : entries) {
    put(&out, e.path.size(), 2);
    out.insert(out.end(), e.path.begin(), e.path.end());
    put(&out, e.contentType.size(), 2);
    out.insert(out.end(), e.contentType.begin(), e.contentType.end());
    put(&out, offset, 8);
    put(&out, e.compressed.size(), 8);
    put(&out, e.originalSize, 8);
    offset += e.compressed.size();
  }
  // Must follow the same order as the index loop, whose offsets are running sums of the compressed
  // sizes.
  for (const auto& e : entries) out.insert(out.end(), e.compressed.begin(), e.compressed.end());
  return out;
}

Table Table::parse(std::span<const std::uint8_t> packed, std::string* error) {
  Table table;
  // Returns a fresh table, so entries read before the fault are dropped.
  auto fail = [&](const char* why) {
    if (error) *error = std::string("content table is damaged: ") + why;
    return Table{};
  };
  Reader r(packed);
  std::string_view magic;
  std::uint64_t version = 0, quality = 0, count = 0, dataStart = 0;
  if (!r.raw(4, &magic) || std::memcmp(magic.data(), kMagic, 4) != 0) return fail("bad magic");
  if (!r.u32(&version) || version != kFormatVersion) return fail("unknown format version");
  if (!r.u32(&quality) || !r.u32(&count) || !r.u64(&dataStart)) return fail("truncated header");
  if (dataStart > packed.size()) return fail("data start beyond the end");
  // Each entry takes at least 29 bytes of the index (a one-character path, sizes and offset):
  // a count the index cannot hold is refused before room is made for it.
  if (dataStart < r.pos() || count > (dataStart - r.pos()) / 29) return fail("more entries than the index holds");
  const std::uint64_t dataSize = packed.size() - dataStart;
  table.entries_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t pathLen = 0, typeLen = 0, offset = 0, compressed = 0, original = 0;
    Entry e;
    if (!r.u16(&pathLen) || !r.text(pathLen, &e.path) || !r.u16(&typeLen) ||
        !r.text(typeLen, &e.contentType) || !r.u64(&offset) || !r.u64(&compressed) ||
        !r.u64(&original)) {
      return fail("truncated index");
    }
    if (r.pos() > dataStart) return fail("index overlaps the data");
    // Subtracting avoids the overflow that offset + compressed could have. With 100 data bytes,
    // offset 90 and size 20, 20 exceeds the 10 left and the entry is refused.
    if (offset > dataSize || compressed > dataSize - offset) return fail("entry beyond the end");
    if (e.path.empty() || e.path.front() != '/') return fail("entry path is not absolute");
    if (original > kMaxEntrySize) return fail("entry larger than the table allows");
    e.compressed = packed.subspan(dataStart + offset, compressed);
    e.originalSize = original;
    // The size before the push is the position this entry is about to take.
    if (!table.byPath_.emplace(e.path, table.entries_.size()).second) return fail("duplicate path");
    table.entries_.push_back(e);
  }
  return table;
}

const Entry* Table::find(std::string_view path) const {
  // Paths are compared exactly: no decoding of escapes, no folding of "..", no case folding,
  // so a request can only ever name an entry of the table.
  if (path.size() > kMaxPathLength) return nullptr;
  const auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : &entries_[it->second];
}

bool Table::decode(const Entry& entry, std::vector<std::uint8_t>* out, std::string* error) {
  // The recorded size is the room given to Brotli, so a longer stream fails instead of growing the
  // buffer.
  out->resize(entry.originalSize);
  std::size_t size = out->size();
  const auto result = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(),
                                              &size, out->data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    if (error) {
      *error = std::string(entry.path) + ": Brotli stream does not decode" +
               (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT ? " (longer than recorded)" : "");
    }
    out->clear();
    return false;
  }
  // Catches a stream that ends early: recorded as 100 but decoding to 80, it succeeds with size 80
  // and leaves 20 bytes unwritten.
  if (size != entry.originalSize) {
    if (error) {
      *error = std::string(entry.path) + ": decodes to " + std::to_string(size) +
               " bytes, recorded " + std::to_string(entry.originalSize);
    }
    out->clear();
    return false;
  }
  return true;
}

namespace {

// The page's own text (HTML, scripts, style sheets) is asked for again at every reload and is
// small; pictures, models, fonts and decoders are asked for once per scene build and are most of
// the table's size, so they are decoded for the request and not kept.
bool keptDecoded(std::string_view type) {
  return type.starts_with("text/html") || type.starts_with("text/javascript") || type.starts_with("text/css") ||
         type.starts_with("application/javascript");
}

}  // namespace

void Table::decodeTextAhead() const {
  for (const auto& e : entries_) {
    if (keptDecoded(e.contentType)) serve(e.path);
  }
}

Response Table::serve(std::string_view path) const {
  const Entry* entry = find(path);
  if (!entry) return {404, "text/plain; charset=utf-8", textBody("Not found\n")};
  const std::size_t index = static_cast<std::size_t>(entry - entries_.data());
  {
    std::lock_guard lock(cache_->mutex);
    if (auto it = cache_->decoded.find(index); it != cache_->decoded.end()) {
      return {200, entry->contentType, it->second};
    }
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  std::string error;
  if (!decode(*entry, bytes.get(), &error)) {
    return {500, "text/plain; charset=utf-8", textBody("Content damaged: " + error + "\n")};
  }
  if (!keptDecoded(entry->contentType)) return {200, entry->contentType, std::move(bytes)};
  std::lock_guard lock(cache_->mutex);
  auto [it, inserted] = cache_->decoded.emplace(index, std::move(bytes));
  return {200, entry->contentType, it->second};
}

}  // namespace vexmoor::content
