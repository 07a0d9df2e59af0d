/*
 * Turns version text into numbers and identifiers and ranks two parsed versions. parseVersion cuts
 * the text from the back: what follows the first '+' is checked and dropped, what follows the
 * first '-' before it becomes the pre-release, and the rest has to be three numbers.
 * compareVersions relies on that strictness, because ranking numeric identifiers by length is
 * right only without leading zeros. No state is kept between calls, and unusable text gives
 * nullopt.
 */
#include "version.hpp"

#include <algorithm>
#include <limits>

namespace vexmoor::update {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for an empty string too, so parseNumber and validIdentifiers test for emptiness themselves.
bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (s.empty() || !allDigits(s)) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. At
    // 1844674407370955161 a further 5 still fits (the 64-bit maximum), a further 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits on '.', keeping empty pieces so that "1..2" is refused.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The flag is set for pre-releases only: "1.0.0-007" is refused, "1.0.0+007" is accepted.
bool validIdentifiers(std::string_view s, bool numericMayNotLeadWithZero) {
  for (std::string_view id : splitDots(s)) {
    if (id.empty()) return false;
    for (char c : id)
      if (!isIdentChar(c)) return false;
    if (numericMayNotLeadWithZero && allDigits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

// Numeric identifiers without leading zeros compare by length first, then digit by digit, which
// keeps arbitrarily long numbers exact.
int compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNum = allDigits(a);
  const bool bNum = allDigits(b);
  if (aNum && bNum) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (aNum != bNum) return aNum ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  const int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

int compareNumbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a == b ? 0 : 1); }

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
  std::string_view rest = text;
  // The build part goes first because it may contain '-': in "1.0.0+a-b" the dash starts no
  // pre-release.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    if (!validIdentifiers(rest.substr(plus + 1), false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  std::string_view pre;
  bool hasPre = false;
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    hasPre = true;
    if (!validIdentifiers(pre, true)) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  const auto core = splitDots(rest);
  if (core.size() != 3) return std::nullopt;
  Version v;
  const auto major = parseNumber(core[0]);
  const auto minor = parseNumber(core[1]);
  const auto patch = parseNumber(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // Without the flag a normal release would get one empty identifier from splitDots and rank as a
  // pre-release.
  if (hasPre)
    for (std::string_view id : splitDots(pre)) v.preRelease.emplace_back(id);
  return v;
}

int compareVersions(const Version& a, const Version& b) {
  if (int c = compareNumbers(a.major, b.major)) return c;
  if (int c = compareNumbers(a.minor, b.minor)) return c;
  if (int c = compareNumbers(a.patch, b.patch)) return c;
  // A pre-release ranks below the normal release of the same numbers.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    if (a.preRelease.empty() && b.preRelease.empty()) return 0;
    return a.preRelease.empty() ? 1 : -1;
  }
  const std::size_t n = std::min(a.preRelease.size(), b.preRelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compareIdentifiers(a.preRelease[i], b.preRelease[i])) return c;
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return compareNumbers(a.preRelease.size(), b.preRelease.size());
}

}  // namespace vexmoor::update
