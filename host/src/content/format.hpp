#pragma once
// The packed table file: a small index followed by the Brotli streams of every entry.
//
//   magic "VXCT", u32 format version, u32 Brotli quality, u32 entry count, u64 data start
//   per entry: u16 path length, path, u16 type length, content type,
//              u64 offset (from data start), u64 compressed size, u64 original size
//   data: the compressed streams, back to back
//
// All integers are little-endian. The generator writes this file; the host links it in as is
// and reads the index once at start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::content {

inline constexpr char kMagic[4] = {'V', 'X', 'C', 'T'};
inline constexpr std::uint32_t kFormatVersion = 1;
// Paths longer than this are never stored and never looked up.
inline constexpr std::size_t kMaxPathLength = 1024;
// No single entry may decode to more than this (guards the allocation for a damaged index).
inline constexpr std::uint64_t kMaxEntrySize = std::uint64_t(1) << 30;

struct PackedEntry {
  std::string path;
  std::string contentType;
  std::vector<std::uint8_t> compressed;
  std::uint64_t originalSize = 0;
};

// Serialises entries (in the given order) into the packed file layout.
std::vector<std::uint8_t> packTable(const std::vector<PackedEntry>& entries, std::uint32_t quality);

}  // namespace vexmoor::content
