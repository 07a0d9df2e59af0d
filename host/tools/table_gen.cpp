// Turns the client's build output folder into the packed content table the host links in.
//
//   vexmoor-table-gen [--quality N] [--require PATH]... CONTENT_DIR OUT_FILE
//
// Every regular file under CONTENT_DIR becomes an entry named by its path relative to the
// folder, with a leading "/". Entries are compressed with Brotli (quality 11 by default) on all
// cores. When OUT_FILE already exists, entries whose bytes did not change are taken over from it
// instead of being compressed again, so a rebuild after a small change stays quick.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "content/content_types.hpp"
#include "content/format.hpp"
#include "content/table.hpp"

namespace fs = std::filesystem;
using vexmoor::content::PackedEntry;

namespace {

bool readFile(const fs::path& path, std::vector<std::uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set the bad bit, so an empty file is a success with no
  // bytes, while a read error returns false.
  return !in.bad();
}

bool compress(const std::vector<std::uint8_t>& input, int quality, bool text,
              std::vector<std::uint8_t>* out) {
  // The buffer is made for the worst case plus 16 spare bytes, so one call is enough. size goes in
  // as the capacity and comes back as the bytes written, and the resize below trims the buffer to
  // that.
  out->resize(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = out->size();
  const auto ok = BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW,
                                        text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                                        input.size(), input.data(), &size, out->data());
  out->resize(size);
  return ok == BROTLI_TRUE;
}

int usage(const char* why) {
  std::cerr << "vexmoor-table-gen: " << why << "\n"
            << "usage: vexmoor-table-gen [--quality N] [--require PATH]... CONTENT_DIR OUT_FILE\n";
  // Wrong usage exits with 2, while failures during the work exit with 1.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int quality = 11;
  std::vector<std::string> required;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last has no value to take, so it falls through to the unknown option message
    // instead of reading past argv.
    if (arg == "--quality" && i + 1 < argc) {
      quality = std::atoi(argv[++i]);
      if (quality < 0 || quality > 11) return usage("quality must be 0..11");
    } else if (arg == "--require" && i + 1 < argc) {
      required.emplace_back(argv[++i]);
    } else if (arg.starts_with("--")) {
      return usage(("unknown option " + arg).c_str());
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usage("expected CONTENT_DIR and OUT_FILE");
  const fs::path root = positional[0];
  const fs::path outFile = positional[1];

  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::cerr << "vexmoor-table-gen: content folder " << root
              << " does not exist (build the client first: npm run build:client)\n";
    return 1;
  }

  // Collect the files in a stable order so the table is reproducible.
  std::vector<PackedEntry> entries;
  std::vector<fs::path> sources;
  // increment(ec) reports a failure through ec where ++ would throw. The loop ends on the first
  // error, and the check after it keeps a partly read folder from becoming a table.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // generic_string uses forward slashes on Windows too, so assets/app.js is named
    // "/assets/app.js" on either system.
    std::string rel = "/" + fs::relative(it->path(), root).generic_string();
    if (rel.size() > vexmoor::content::kMaxPathLength || rel.size() > 0xffff) {
      std::cerr << "vexmoor-table-gen: path too long: " << rel << "\n";
      return 1;
    }
    PackedEntry e;
    e.path = rel;
    e.contentType = std::string(vexmoor::content::contentTypeFor(rel));
    // entries and sources are parallel: index i in both means the same file, and the workers rely
    // on that.
    entries.push_back(std::move(e));
    sources.push_back(it->path());
  }
  if (ec) {
    std::cerr << "vexmoor-table-gen: cannot read " << root << ": " << ec.message() << "\n";
    return 1;
  }
  // Indices are sorted instead of entries so that both vectors get the same order. With order {2,
  // 0, 1}, entry 2 and source 2 both move to the front. The moves wait until the sort is done,
  // because the comparison reads the paths.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].path < entries[b].path; });
  {
    std::vector<PackedEntry> e2;
    std::vector<fs::path> s2;
    for (auto i : order) {
      e2.push_back(std::move(entries[i]));
      s2.push_back(std::move(sources[i]));
    }
    entries.swap(e2);
    sources.swap(s2);
  }
  for (const auto& path : required) {
    // The match is exact and entry paths start with a slash, so "/index.html" can be found but
    // "index.html" cannot.
    if (std::none_of(entries.begin(), entries.end(), [&](auto& e) { return e.path == path; })) {
      std::cerr << "vexmoor-table-gen: " << root << " has no " << path
                << " (is this the client's build output?)\n";
      return 1;
    }
  }

  // The previous table, if any, supplies entries whose bytes are unchanged.
  std::vector<std::uint8_t> previousBytes;
  vexmoor::content::Table previous;
  if (fs::exists(outFile) && readFile(outFile, &previousBytes)) {
    std::string ignored;
    previous = vexmoor::content::Table::parse(previousBytes, &ignored);
    // Byte 8 is compared with the requested quality, and a table that differs is dropped.
    // Otherwise, entries packed at quality 5 would be carried into a build at 11. The size check
    // comes first so that the byte exists.
    if (previousBytes.size() >= 12 && previousBytes[8] != quality) previous = {};
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> reused{0};
  std::mutex errorMutex;
  std::string firstError;
  auto work = [&] {
    // The atomic increment gives each worker a different index, so entries[i] can be filled
    // without a lock. After a failure the other workers finish their current entry and then stop.
    for (std::size_t i; (i = next++) < entries.size() && !failed;) {
      std::vector<std::uint8_t> data;
      if (!readFile(sources[i], &data)) {
        // The lock guards the text against two workers failing at once. The main thread reads it
        // only after joining them all and needs no lock.
        std::lock_guard lock(errorMutex);
        firstError = "cannot read " + sources[i].string();
        failed = true;
        return;
      }
      entries[i].originalSize = data.size();
      // The sizes are compared first because that is cheap and spares decoding an entry that must
      // differ.
      if (const auto* old = previous.find(entries[i].path); old && old->originalSize == data.size()) {
        std::vector<std::uint8_t> decoded;
        // Equal size is not enough: changing "a=1" to "a=2" keeps the length, so the old entry is
        // decoded and compared in full.
        if (vexmoor::content::Table::decode(*old, &decoded, nullptr) && decoded == data) {
          entries[i].compressed.assign(old->compressed.begin(), old->compressed.end());
          ++reused;
          continue;
        }
      }
      if (!compress(data, quality, vexmoor::content::isTextType(entries[i].contentType),
                    &entries[i].compressed)) {
        std::lock_guard lock(errorMutex);
        firstError = "Brotli could not compress " + entries[i].path;
        failed = true;
        return;
      }
    }
  };
  // hardware_concurrency may return 0 when the count is unknown, and at least one worker is
  // needed. So 0 gives 1 thread, 4 gives 4 and 16 gives 8.
  const unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  if (failed) {
    std::cerr << "vexmoor-table-gen: " << firstError << "\n";
    return 1;
  }

  const auto packed = vexmoor::content::packTable(entries, static_cast<std::uint32_t>(quality));
  // The table is written under a temporary name in the same folder and then renamed, so a failed
  // write leaves the previous table in place. The inner block closes the stream before the rename.
  const fs::path tmp = outFile.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    if (!out) {
      std::cerr << "vexmoor-table-gen: cannot write " << tmp << "\n";
      return 1;
    }
  }
  fs::rename(tmp, outFile, ec);
  if (ec) {
    std::cerr << "vexmoor-table-gen: cannot write " << outFile << ": " << ec.message() << "\n";
    return 1;
  }
  std::uint64_t original = 0;
  for (const auto& e : entries) original += e.originalSize;
  std::cout << "content table: " << entries.size() << " entries, " << original << " -> "
            << packed.size() << " bytes (" << reused << " reused)\n";
  return 0;
}
