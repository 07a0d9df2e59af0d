// The command line of the host program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli.hpp"

using namespace vexmoor::app;

TEST(CommandLine, UsableCommandLines) {
  const struct {
    std::vector<std::string> args;
    const char* devEnv;
    Action action;
    bool dev;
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
    const auto r = parseCommandLine(c.args, c.devEnv);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.options.action, c.action);
    EXPECT_EQ(r.options.dev, c.dev);
    EXPECT_EQ(r.options.screenshotFile.value_or("(none)"), c.screenshot ? c.screenshot : "(none)");
    EXPECT_EQ(r.options.waitMs, c.waitMs);
  }
}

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
    const auto r = parseCommandLine(c.args, nullptr);
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
}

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
    const auto r = parseCommandLine(c.args, c.devEnv);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.options.action, Action::Run);
    EXPECT_EQ(r.options.automation, c.automation);
    EXPECT_EQ(r.options.dev, c.dev);
  }
}

TEST(CommandLine, HelpDocumentsEveryOption) {
  const std::string help = helpText();
  for (const char* word : {"--help", "--version", "--list-content", "--screenshot", "--wait-ms",
                           "--eval-js", "--dev", "--automation", "VEXMOOR_DEV=1",
                           "VEXMOOR_TEST_DIALOGS"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}
