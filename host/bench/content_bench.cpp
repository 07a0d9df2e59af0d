// Decoding throughput of the embedded content table.
//   vexmoor-content-bench [ROUNDS]        decode every entry ROUNDS times, print MB/s
//   vexmoor-content-bench --dump DIR      write each entry's Brotli stream to DIR (for brotli -d)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/table.hpp"

// Parses the content table linked into the program, then either dumps its compressed streams or
// times how fast they decode. The two symbols mark the table's first byte and the byte after its
// last, so their distance is its size. A table that does not parse or an entry that does not
// decode ends the run with status 1 and the reason on standard error.
extern "C" const std::uint8_t vexmoor_content_table[];
extern "C" const std::uint8_t vexmoor_content_table_end[];

int main(int argc, char** argv) {
  std::string error;
  const auto table = vexmoor::content::Table::parse(
      {vexmoor_content_table, static_cast<std::size_t>(vexmoor_content_table_end - vexmoor_content_table)},
      &error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--dump") {
    int i = 0;
    for (const auto& e : table.entries()) {
      // Files are named by position in the table: 0.br, 1.br and so on.
      std::ofstream out(std::filesystem::path(argv[2]) / (std::to_string(i++) + ".br"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(e.compressed.data()), static_cast<std::streamsize>(e.compressed.size()));
    }
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::uint64_t bytes = 0, compressed = 0;
  std::vector<std::uint8_t> out;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& e : table.entries()) {
      if (!vexmoor::content::Table::decode(e, &out, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      // Both sums grow over all rounds: 3 MB of decoded content at 20 rounds counts as 60 MB. The
      // division by 1e6 below makes these decimal megabytes.
      bytes += out.size();
      compressed += e.compressed.size();
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("entries %zu, rounds %d, decoded %.1f MB in %.3f s: %.1f MB/s decoded (%.1f MB/s of compressed input)\n",
              table.entries().size(), rounds, bytes / 1e6, s, bytes / 1e6 / s, compressed / 1e6 / s);
  return 0;
}
