// The host's services, configuration checks and what the page is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services.hpp"

using namespace vexmoor;
using namespace vexmoor::app;

namespace {

// Stands in for the native dialogs: it stores each text and leaves a question open until the test
// answers it.
struct RecordingDialogs final : platform::Dialogs {
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  // Holds the callback of the latest question only. It is empty until `confirm` has run, and
  // calling it then would throw.
  std::function<void(bool)> pending;
  void message(const std::string& text) override { messages.push_back(text); }
  void confirm(const std::string& text, std::function<void(bool)> answer) override {
    questions.push_back(text);
    pending = std::move(answer);
  }
};

// The reference points into the service's own list, so the service must outlive it; callers keep
// it in a local variable. A missing name throws, which GoogleTest reports as a failure of that
// test.
const platform::MessageHandler& handler(const HostService& s, const std::string& name) {
  for (const auto& h : s.handlers) {
    if (h.name == name) return h;
  }
  throw std::runtime_error("no handler " + name);
}

// A configuration that `build` accepts. The rejection test spoils one field of it at a time, so
// that each refusal can be traced to that field.
HostConfig validConfig() {
  HostConfig c;
  c.window.label = "main";
  c.window.title = "Vexmoor";
  c.applicationId = "com.vexmoor.client";
  c.dataHome = "/home/p/.local/share";
  c.cacheHome = "/home/p/.cache";
  c.startUrl = "vexmoor://app/index.html";
  // An empty response is enough, since no page is served here, but the function itself must be
  // set: `build` refuses a null one.
  c.content = [](std::string_view) { return platform::ContentResponse{}; };
  return c;
}

// The null setting selects the real dialogs instead of the automatic answers.
AppBuilder standardBuilder() {
  AppBuilder b;
  b.registerService(selfUpdateService())
      .registerService(dialogService("0.1.0", nullptr))
      .registerService(processControlService());
  return b;
}

}  // namespace

// Three services are registered but only the dialog service adds channels. Comparing the whole
// list also fixes the order, which the `handlers[0]` and `handlers[1]` checks rely on.
TEST(Services, PageIsGivenOnlyTheTwoDialogChannels) {
  std::string error;
  const auto app = standardBuilder().build(validConfig(), &error);
  ASSERT_TRUE(app) << error;
  std::vector<std::string> names;
  for (const auto& h : app->handlers) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"vexmoorAlert", "vexmoorConfirm"}));
  EXPECT_FALSE(app->handlers[0].replies);  // alert returns at once
  EXPECT_TRUE(app->handlers[1].replies);   // confirm answers a promise
  EXPECT_NE(app->userScript.find("__VEXMOOR_HOST__"), std::string::npos);
  EXPECT_NE(app->userScript.find("version: '0.1.0'"), std::string::npos);
  EXPECT_EQ(app->dataDir, "/home/p/.local/share/com.vexmoor.client");
  EXPECT_EQ(app->cacheDir, "/home/p/.cache/com.vexmoor.client");
}

TEST(Services, DialogTextReachesTheNativeDialogsUnchanged) {
  const auto s = dialogService("0.1.0", nullptr);
  RecordingDialogs dialogs;
  // Tags, an ampersand, quotes, a line break, accents and `%s %n` would each come out changed if
  // the text were taken for markup or a format string on the way.
  const std::string markup = "<b>Réinitialiser</b> & \"tout\"\nligne 2 %s %n";
  handler(s, "vexmoorAlert").handle(markup, dialogs, [](bool) {});
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{markup});

  int answers = 0;
  bool answer = false;
  // Counting the calls as well as storing the value shows that the answer arrives once, and not
  // before the dialog is closed.
  handler(s, "vexmoorConfirm").handle(markup, dialogs, [&](bool yes) { ++answers, answer = yes; });
  EXPECT_EQ(dialogs.questions, std::vector<std::string>{markup});
  EXPECT_EQ(answers, 0);  // nothing until the player answers
  dialogs.pending(true);
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(answer);
}

// Only `accept` answers yes; any other setting, even an unknown word, answers no. The answer is
// already there when `handle` returns.
TEST(Services, TestDialogsAnswerWithoutShowingAnything) {
  const struct {
    const char* setting;
    bool answer;
  } cases[] = {{"accept", true}, {"dismiss", false}, {"anything else", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const auto s = dialogService("0.1.0", c.setting);
    RecordingDialogs dialogs;
    std::vector<bool> answers;
    handler(s, "vexmoorAlert").handle("hello", dialogs, [](bool) {});
    handler(s, "vexmoorConfirm").handle("sure?", dialogs, [&](bool yes) { answers.push_back(yes); });
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(answers, std::vector<bool>{c.answer});
  }
}

TEST(Services, RejectedConfigurations) {
  const struct {
    const char* name;
    std::function<void(HostConfig&)> spoil;
    const char* message;
  } cases[] = {
      {"identifier with a slash", [](HostConfig& c) { c.applicationId = "com.vexmoor/../x"; }, "reverse-domain"},
      {"identifier of one label", [](HostConfig& c) { c.applicationId = "vexmoor"; }, "reverse-domain"},
      {"identifier with an empty label", [](HostConfig& c) { c.applicationId = "com..client"; }, "reverse-domain"},
      {"identifier starting with a digit", [](HostConfig& c) { c.applicationId = "1com.client"; }, "reverse-domain"},
      {"no data folder", [](HostConfig& c) { c.dataHome.clear(); }, "per-user data folder"},
      {"no start page", [](HostConfig& c) { c.startUrl.clear(); }, "start page"},
      {"no content", [](HostConfig& c) { c.content = nullptr; }, "content handler"},
      {"window below its minimum", [](HostConfig& c) { c.window.width = 800; }, "window settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = validConfig();
    c.spoil(config);
    std::string error;
    // A refused configuration gives an empty result and puts the reason in `error`; the table
    // holds just a telling fragment of that reason.
    EXPECT_FALSE(standardBuilder().build(config, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }

  // A second dialog service brings the same channel names again. `build` refuses the duplicate and
  // names the channel, since a message could not be matched to one handler.
  AppBuilder twice = standardBuilder();
  twice.registerService(dialogService("0.1.0", nullptr));
  std::string error;
  EXPECT_FALSE(twice.build(validConfig(), &error));
  EXPECT_NE(error.find("vexmoorAlert"), std::string::npos) << error;
}

TEST(Services, WebProcessMallocTunablesKeepThePlayersOwn) {
  const std::string ours = "glibc.malloc.mmap_threshold=131072:glibc.malloc.arena_max=2";
  const struct {
    const char* existing;
    std::string expected;
  } cases[] = {
      {nullptr, ours},
      {"", ours},
      {"glibc.malloc.tcache_count=0", "glibc.malloc.tcache_count=0:" + ours},
      // a value the player set stays, and is not given twice
      {"glibc.malloc.arena_max=8", "glibc.malloc.arena_max=8:glibc.malloc.mmap_threshold=131072"},
      {"glibc.malloc.mmap_threshold=1:glibc.malloc.arena_max=1", "glibc.malloc.mmap_threshold=1:glibc.malloc.arena_max=1"},
      // a name that only starts like ours is another tunable
      {"glibc.malloc.arena_max_x=1", "glibc.malloc.arena_max_x=1:" + ours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing ? c.existing : "(unset)");
    EXPECT_EQ(withWebProcessMallocTunables(c.existing), c.expected);
  }
}

// An absolute XDG path wins, and a null, empty or relative one falls back to the home folder. With
// neither, the result is empty, which `build` then refuses as a missing per-user data folder.
TEST(Services, UserFolders) {
  EXPECT_EQ(userDataHome("/x/data", "/home/p"), "/x/data");
  EXPECT_EQ(userDataHome(nullptr, "/home/p"), "/home/p/.local/share");
  EXPECT_EQ(userDataHome("relative/data", "/home/p"), "/home/p/.local/share");  // XDG wants absolute
  EXPECT_EQ(userDataHome("", "/home/p"), "/home/p/.local/share");
  EXPECT_EQ(userDataHome(nullptr, nullptr), "");
  EXPECT_EQ(userCacheHome(nullptr, "/home/p"), "/home/p/.cache");
  EXPECT_EQ(userCacheHome("/x/cache", "/home/p"), "/x/cache");
}
