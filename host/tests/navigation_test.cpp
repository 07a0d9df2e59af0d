// Where the web view may go.
#include <gtest/gtest.h>

#include "app/navigation.hpp"

using namespace vexmoor::app;

TEST(Navigation, OwnOriginStaysHttpGoesToTheBrowserTheRestIsRefused) {
  const struct {
    const char* url;
    const char* own;
    // Asking for a new window turns the app's own page from Stay into Refuse, while a web address
    // still opens in the browser.
    bool newWindow;
    Navigation expected;
  } cases[] = {
      {"vexmoor://app/index.html", "vexmoor://app", false, Navigation::Stay},
      {"VEXMOOR://APP/index.html?x#y", "vexmoor://app", false, Navigation::Stay},
      {"vexmoor://app", "vexmoor://app", false, Navigation::Stay},
      {"http://localhost:5173/", "http://localhost:5173", false, Navigation::Stay},
      {"http://localhost:5174/", "http://localhost:5173", false, Navigation::OpenInBrowser},
      {"vexmoor://app/index.html", "vexmoor://app", true, Navigation::Refuse},  // a second window
      {"vexmoor://other/index.html", "vexmoor://app", false, Navigation::Refuse},
      {"vexmoor://app.evil/index.html", "vexmoor://app", false, Navigation::Refuse},
      {"https://example.com/wiki", "vexmoor://app", false, Navigation::OpenInBrowser},
      {"https://example.com/wiki", "vexmoor://app", true, Navigation::OpenInBrowser},
      {"HTTP://Example.com", "vexmoor://app", true, Navigation::OpenInBrowser},
      {"https://vexmoor.app@evil.example/", "vexmoor://app", false, Navigation::Refuse},
      {"file:///etc/passwd", "vexmoor://app", false, Navigation::Refuse},
      {"javascript:alert(1)", "vexmoor://app", false, Navigation::Refuse},
      {"data:text/html,<b>x</b>", "vexmoor://app", false, Navigation::Refuse},
      {"about:blank", "vexmoor://app", false, Navigation::Refuse},
      {"mailto:a@b.c", "vexmoor://app", true, Navigation::Refuse},
      {"ftp://example.com/f", "vexmoor://app", false, Navigation::Refuse},
      {"https:example.com", "vexmoor://app", false, Navigation::Refuse},
      {"", "vexmoor://app", false, Navigation::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + (c.newWindow ? " (new window)" : ""));
    EXPECT_EQ(decideNavigation(c.url, c.own, c.newWindow), c.expected);
  }
}

TEST(Navigation, Origins) {
  EXPECT_EQ(originOf("vexmoor://app/index.html"), "vexmoor://app");
  EXPECT_EQ(originOf("HTTP://LocalHost:5173/x?y"), "http://localhost:5173");
  EXPECT_EQ(originOf("http://h\\evil"), "http://h");
  EXPECT_EQ(originOf("about:blank"), "");
  // A scheme must begin with a letter, so this address has no origin, as with the empty host
  // below.
  EXPECT_EQ(originOf("1http://x/"), "");
  EXPECT_EQ(originOf("http:///path"), "");
}

#include "app/recovery.hpp"

TEST(CrashRecovery, ReloadsUnlessTheRendererDiedWithinTheLastMinute) {
  const struct {
    std::int64_t atMs;
    AfterCrash expected;
  } crashes[] = {
      {1000, AfterCrash::Reload},              // the first crash
      {61000, AfterCrash::Reload},             // a minute later: reload again
      {120999, AfterCrash::ShowRecoveryPage},  // 59.999 s after the previous one
      {121500, AfterCrash::ShowRecoveryPage},  // and while the recovery page shows
      {300000, AfterCrash::Reload},
  };
  // One object sees all the crashes in order, since each is judged by its distance from the one
  // before: 61000 - 1000 is exactly 60000 ms and reloads, 120999 - 61000 is 59999 ms and does not.
  CrashRecovery recovery;
  for (const auto& c : crashes) {
    SCOPED_TRACE(c.atMs);
    EXPECT_EQ(recovery.onCrash(c.atMs), c.expected);
  }
}

TEST(CrashRecovery, TheRecoveryPageReloadsTheStartPage) {
  const std::string page = recoveryPage("vexmoor://app/index.html");
  EXPECT_NE(page.find("location.href='vexmoor://app/index.html'"), std::string::npos) << page;
  EXPECT_NE(page.find(">Recharger</button>"), std::string::npos);
  // A start page that would break out of the attribute or the script string cannot.
  const std::string hostile = recoveryPage("http://x/'\"><script>alert(1)</script>\\");
  EXPECT_EQ(hostile.find("<script>"), std::string::npos) << hostile;
  // The address sits in a script string inside an HTML attribute. The HTML parser decodes entities
  // before the script runs, so an entity for the single quote would end the string; `%27` and
  // `%5C` pass through both layers unchanged.
  EXPECT_NE(hostile.find("location.href='http://x/%27&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;%5C'"),
            std::string::npos) << hostile;
}
