// The command line of the host program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/automation.hpp"
#include "app/cli.hpp"

using namespace vexmoor::app;

// Every row must parse without an error and give exactly the listed options. The rows also pin the
// defaults: the wait is 3000 when --wait-ms is absent, and an environment value of "0" or ""
// leaves development mode off just as an unset one does. The last row puts --wait-ms before
// --screenshot, so the check that the two belong together cannot depend on their order.
TEST(CommandLine, UsableCommandLines) {
  const struct {
    std::vector<std::string> args;
    const char* devEnv;
    Action action;
    bool dev;
    // Null stands for a command line that asks for no screenshot.
    const char* screenshot;
    int waitMs;
  } cases[] = {
      {{}, nullptr, Action::Run, false, nullptr, 3000},
      {{"--version"}, nullptr, Action::Version, false, nullptr, 3000},
      {{"--help"}, nullptr, Action::Help, false, nullptr, 3000},
      {{"--list-content"}, nullptr, Action::ListContent, false, nullptr, 3000},
      {{"--dev"}, nullptr, Action::Run, true, nullptr, 3000},
      {{}, "1", Action::Run, true, nullptr, 3000},
      {{}, "0", Action::Run, false, nullptr, 3000},
      {{}, "", Action::Run, false, nullptr, 3000},
      {{"--screenshot", "out.png"}, nullptr, Action::Run, false, "out.png", 3000},
      {{"--screenshot", "out.png", "--wait-ms", "0"}, nullptr, Action::Run, false, "out.png", 0},
      {{"--wait-ms", "250", "--screenshot", "a b.png"}, nullptr, Action::Run, false, "a b.png", 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = parseCommandLine(c.args, c.devEnv, /*developmentBuild=*/true);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.options.action, c.action);
    EXPECT_EQ(r.options.dev, c.dev);
    // Both sides map "no file" to the same text, because comparing a string with a null pointer is
    // undefined.
    EXPECT_EQ(r.options.screenshotFile.value_or("(none)"), c.screenshot ? c.screenshot : "(none)");
    EXPECT_EQ(r.options.waitMs, c.waitMs);
  }
}

// Messages are matched as fragments, so their wording around the fragment may change. An empty
// value counts as a missing one, trailing letters as in "12ms" are refused instead of being cut
// off, and 99999999999 is refused because it does not fit a 32-bit int.
TEST(CommandLine, UnusableCommandLinesSayWhy) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"stray"}, "unknown option 'stray'"},
      {{"--screenshot"}, "--screenshot needs a value"},
      {{"--screenshot", ""}, "--screenshot needs a value"},
      {{"--eval-js"}, "--eval-js needs a value"},
      {{"--screenshot", "a.png", "--wait-ms"}, "--wait-ms needs a value"},
      {{"--screenshot", "a.png", "--wait-ms", "soon"}, "whole number"},
      {{"--screenshot", "a.png", "--wait-ms", "-5"}, "whole number"},
      {{"--screenshot", "a.png", "--wait-ms", "12ms"}, "whole number"},
      {{"--screenshot", "a.png", "--wait-ms", "99999999999"}, "whole number"},
      {{"--wait-ms", "10"}, "only applies to"},
      {{"--screenshot", "a.png", "--eval-js", "x.js"}, "cannot be combined"},
      {{"--automation", "--screenshot", "a.png"}, "--automation cannot be combined"},
      {{"--eval-js", "x.js", "--automation"}, "--automation cannot be combined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // No row here uses --dev, so the build kind is left at its default.
    const auto r = parseCommandLine(c.args, nullptr);
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
}

// --automation and development mode are independent: neither switches the other on, and they may
// be used together, unlike --automation with --screenshot or --eval-js.
TEST(CommandLine, AutomationOnlyWhenAsked) {
  const struct {
    std::vector<std::string> args;
    const char* devEnv;
    bool automation;
    bool dev;
  } cases[] = {
      {{}, nullptr, false, false},
      {{"--dev"}, "1", false, true},
      {{"--automation"}, nullptr, true, false},
      {{"--dev", "--automation"}, nullptr, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = parseCommandLine(c.args, c.devEnv, /*developmentBuild=*/true);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.options.action, Action::Run);
    EXPECT_EQ(r.options.automation, c.automation);
    EXPECT_EQ(r.options.dev, c.dev);
  }
}

// In a build not configured for development the two ways of asking differ. The --dev option is an
// error, while VEXMOOR_DEV=1 only produces a notice and the command line stays usable, since a
// variable may be left over in the environment. In both cases dev must stay false.
TEST(CommandLine, TheDevelopmentServerOnlyInADevelopmentBuild) {
  const struct {
    std::vector<std::string> args;
    const char* devEnv;
    bool developmentBuild;
    bool dev;
    const char* error;
    const char* notice;
  } cases[] = {
      {{"--dev"}, nullptr, true, true, "", ""},
      {{}, "1", true, true, "", ""},
      {{"--dev"}, nullptr, false, false, "--dev needs a build configured for development", ""},
      {{"--dev", "--automation"}, nullptr, false, false, "--dev needs a build configured for development", ""},
      {{}, "1", false, false, "", "VEXMOOR_DEV=1 is ignored: this build is not configured for development"},
      {{"--automation"}, "1", false, false, "", "VEXMOOR_DEV=1 is ignored"},
      {{}, "0", false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.devEnv ? " VEXMOOR_DEV=" + std::string(c.devEnv) : "") +
                 (c.developmentBuild ? " (development build)" : " (player's build)"));
    const auto r = parseCommandLine(c.args, c.devEnv, c.developmentBuild);
    EXPECT_EQ(r.options.dev, c.dev);
    // An empty expectation needs the exact comparison: searching for "" succeeds in any text, so
    // an unexpected message would go unnoticed.
    if (*c.error) EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    else EXPECT_EQ(r.error, "");
    if (*c.notice) EXPECT_NE(r.notice.find(c.notice), std::string::npos) << r.notice;
    else EXPECT_EQ(r.notice, "");
  }
}

TEST(AutomationAddress, OnlyALoopbackAddressWithAPort) {
  const struct {
    const char* address;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"127.0.0.1:9222", ""},
      {"127.1.2.3:1", ""},
      {"[::1]:65535", ""},
      {"0.0.0.0:9222", "is not a loopback address"},
      {"192.168.1.20:9222", "is not a loopback address"},
      {"128.0.0.1:9222", "is not a loopback address"},
      {"[::]:9222", "is not a loopback address"},
      {"[::ffff:10.0.0.1]:9222", "is not a loopback address"},
      {"localhost:9222", "is not a loopback address"},
      {"127.0.0.1.evil.example:9222", "is not a loopback address"},
      {"127.0.0.256:9222", "is not a loopback address"},
      {"127.0.0.01:9222", "is not a loopback address"},
      {"127.0.0.1", "is not HOST:PORT"},
      {"[::1]9222", "is not HOST:PORT"},
      {"127.0.0.1:", "has no valid port"},
      {"127.0.0.1:0", "has no valid port"},
      {"127.0.0.1:65536", "has no valid port"},
      {"127.0.0.1:92x2", "has no valid port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string refusal = refuseNonLoopback("WEBKIT_INSPECTOR_SERVER", c.address);
    if (*c.refusal) {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      // The refusal has to quote the variable and its value, so that the reader knows which
      // setting to change.
      EXPECT_NE(refusal.find(std::string("WEBKIT_INSPECTOR_SERVER=") + c.address), std::string::npos) << refusal;
    } else {
      EXPECT_EQ(refusal, "");
    }
  }
}

// The list is kept by hand: a new option or variable has to be added here as well for its help
// text to be checked.
TEST(CommandLine, HelpDocumentsEveryOption) {
  const std::string help = helpText();
  for (const char* word : {"--help", "--version", "--list-content", "--screenshot", "--wait-ms",
                           "--eval-js", "--dev", "--automation", "VEXMOOR_DEV=1",
                           "VEXMOOR_TEST_DIALOGS"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}
