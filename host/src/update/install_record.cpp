/*
 * Keeps a one-line text record of the last installed version and its program file's hash, and
 * computes such hashes. Reading is strict: a wrong first word, version or hash, or a word too
 * many, counts as no record. Writing fills a side file that then replaces the old record, which
 * stays as it was if the write fails. fileHash produces the same hash form that the reader
 * demands.
 */
#include "install_record.hpp"

#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "version.hpp"

namespace vexmoor::update {
namespace {

constexpr std::string_view kHashPrefix = "blake2b-256:";

bool isHash(const std::string& text) {
  // 12 characters of prefix and 64 digits, 76 in all. Upper-case digits are refused;
  // sodium_bin2hex in fileHash writes lower case.
  if (text.size() != kHashPrefix.size() + 64 || text.compare(0, kHashPrefix.size(), kHashPrefix) != 0) return false;
  for (std::size_t i = kHashPrefix.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<InstallRecord> readInstallRecord(const std::string& stateFile) {
  if (stateFile.empty()) return std::nullopt;
  std::ifstream in(stateFile);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  std::istringstream words(line);
  std::string word, version, hash, extra;
  if (!(words >> word >> version) || word != "installed" || !parseVersion(version)) return std::nullopt;
  // The hash may be absent: "installed 1.4.0" is accepted and leaves it empty.
  if (words >> hash) {
    if (!isHash(hash) || (words >> extra)) return std::nullopt;
  }
  return InstallRecord{version, hash};
}

bool writeInstallRecord(const std::string& stateFile, const InstallRecord& record, std::string* error) {
  if (stateFile.empty()) return true;
  std::error_code ec;
  // ec is not looked at here: if the folder could not be made, opening the temporary file fails
  // below.
  std::filesystem::create_directories(std::filesystem::path(stateFile).parent_path(), ec);
  const std::string temp = stateFile + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "installed " << record.version;
    if (!record.programHash.empty()) out << ' ' << record.programHash;
    out << '\n';
    // Pushes buffered text out so that a full disk shows in the test below. The block then closes
    // the file before the rename, which Windows would refuse for this open file.
    out.flush();
    if (!out) {
      if (error) *error = "cannot record the install in " + stateFile;
      return false;
    }
  }
  std::filesystem::rename(temp, stateFile, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    if (error) *error = "cannot record the install in " + stateFile;
    return false;
  }
  return true;
}

std::optional<std::string> fileHash(const std::string& path, std::string* error) {
  if (sodium_init() < 0) {
    if (error) *error = "libsodium could not start";
    return std::nullopt;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  unsigned char buffer[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) crypto_generichash_update(&state, buffer, n);
  // fread gives 0 at the end of the file and on an error alike; without this test a half-read file
  // would get a hash.
  if (std::ferror(file.get())) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  unsigned char hash[32];
  crypto_generichash_final(&state, hash, sizeof hash);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return std::string(kHashPrefix) + hex;
}

}  // namespace vexmoor::update
