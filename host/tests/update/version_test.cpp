/*
 * Checks parseVersion and compareVersions against tables of version texts: pairs in rising order,
 * pairs that must tie, and texts that must be refused. A text is parsed first and the comparison
 * works on the parsed results, so ASSERT_TRUE has to stop the test before an empty result is
 * dereferenced. Only the sign of the comparison counts: negative, positive or zero.
 */
#include <gtest/gtest.h>

#include "update/version.hpp"

namespace vexmoor::update {
namespace {

struct Ordering {
  const char* lower;
  const char* higher;
};

// Each pair in ascending precedence; the test checks both directions.
const Ordering kOrderings[] = {
    {"0.1.0", "0.2.0"},
    {"0.1.0", "0.1.1"},
    {"0.9.0", "0.10.0"},  // numeric, not textual
    {"1.9.9", "2.0.0"},
    {"0.1.0", "1.0.0"},
    {"1.0.0-alpha", "1.0.0"},  // a pre-release ranks below its release
    {"0.1.0", "0.2.0-beta"},   // ...but above every lower release
    {"1.0.0-alpha", "1.0.0-alpha.1"},
    {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric identifiers rank below alphanumeric ones
    {"1.0.0-alpha.beta", "1.0.0-beta"},
    {"1.0.0-beta", "1.0.0-beta.2"},
    {"1.0.0-beta.2", "1.0.0-beta.11"},
    {"1.0.0-beta.11", "1.0.0-rc.1"},
    {"1.0.0-rc.9", "1.0.0-rc.10"},
    {"1.0.0-rc.99999999999999999999998", "1.0.0-rc.99999999999999999999999"},  // beyond 64 bits
    {"1.0.0-Z", "1.0.0-a"},  // ASCII order
};

TEST(Version, OrderingFollowsSemanticVersionPrecedence) {
  for (const auto& [lower, higher] : kOrderings) {
    SCOPED_TRACE(std::string(lower) + " < " + higher);
    const auto a = parseVersion(lower);
    const auto b = parseVersion(higher);
    ASSERT_TRUE(a && b);
    // A comparison that answered -1 for every pair would pass this line alone, so the swapped call
    // has to give the opposite sign.
    EXPECT_LT(compareVersions(*a, *b), 0);
    EXPECT_GT(compareVersions(*b, *a), 0);
  }
}

TEST(Version, EqualVersionsIgnoreBuildMetadata) {
  // The last pair carries different metadata on both sides, +a and +b.
  const std::pair<const char*, const char*> equal[] = {
      {"0.1.0", "0.1.0"}, {"0.1.0+build.7", "0.1.0"}, {"1.0.0-rc.1+a", "1.0.0-rc.1+b"}};
  for (const auto& [a, b] : equal) {
    SCOPED_TRACE(std::string(a) + " == " + b);
    const auto va = parseVersion(a);
    const auto vb = parseVersion(b);
    ASSERT_TRUE(va && vb);
    EXPECT_EQ(compareVersions(*va, *vb), 0);
  }
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  // Leading zeros are refused in the three main numbers and in a numeric pre-release identifier
  // such as 01. The last text starts with 2^64, one more than 64 bits can hold.
  const char* invalid[] = {"",        "0.1",        "0.1.0.0",   "v0.1.0",  "01.0.0",  "0.01.0",
                           "0.1.00",  "0.1.0-",     "0.1.0-a..b", "0.1.0-01", "0.1.0+",  "0.1.0-a$",
                           "a.b.c",   " 0.1.0",     "0.1.0 ",    "-1.0.0",  "0.1.0+a+b",
                           "18446744073709551616.0.0"};
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseVersion(text).has_value());
  }
  // The largest 64-bit number still parses.
  EXPECT_TRUE(parseVersion("18446744073709551615.0.0").has_value());
}

}  // namespace
}  // namespace vexmoor::update
