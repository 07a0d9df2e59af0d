// libFuzzer target: the content table's reader (a damaged table must be refused, never read out
// of bounds) and the lookup of a requested path in a real table (only an exact path is served).
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/format.hpp"
#include "content/table.hpp"

using namespace vexmoor::content;

namespace {

PackedEntry entry(std::string path, std::string type, const std::string& body) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                        reinterpret_cast<const std::uint8_t*>(body.data()), &size, out.data());
  out.resize(size);
  return {std::move(path), std::move(type), std::move(out), body.size()};
}

const Table& realTable() {
  static const std::vector<std::uint8_t> packed = packTable(
      {entry("/index.html", "text/html; charset=utf-8", "<!doctype html><title>x</title>"),
       entry("/assets/index-abc.js", "text/javascript; charset=utf-8", "console.log(1)"),
       entry("/favicon.svg", "image/svg+xml", "<svg/>"), entry("/draco/draco_decoder.wasm", "application/wasm", "\0asm")},
      5);
  static const Table table = Table::parse(packed, nullptr);
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // 1. The bytes as a packed table.
  std::string error;
  const Table table = Table::parse({data, size}, &error);
  if (table.entries().empty() == error.empty() && !table.entries().empty()) __builtin_trap();
  std::vector<std::uint8_t> out;
  int decoded = 0;
  for (const auto& e : table.entries()) {
    if (e.compressed.data() < data || e.compressed.data() + e.compressed.size() > data + size) __builtin_trap();
    if (table.find(e.path) != &e) __builtin_trap();
    // Entries that claim to be huge are left out: the reader limits them to 1 GiB, which is
    // more than the fuzzer's memory allows.
    if (e.originalSize <= (1u << 20) && decoded++ < 8) Table::decode(e, &out, &error);
  }

  // 2. The bytes as a requested path in a real table.
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const Response r = realTable().serve(path);
  if (!r.body) __builtin_trap();
  if (r.status == 200) {
    const Entry* e = realTable().find(path);
    if (!e || e->path != path) __builtin_trap();  // no folding of "..", escapes or case
  } else if (r.status != 404) {
    __builtin_trap();
  }
  return 0;
}
