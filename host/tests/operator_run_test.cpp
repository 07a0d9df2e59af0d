// The operator runs and the self-check, driven through fake primitives: what is done after the
// page loads, what is printed, and the exit status.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/operator_run.hpp"

using namespace vexmoor;
using namespace vexmoor::app;

namespace {

// A web view that records what it is asked and runs timers when told to.
struct FakeView {
  std::vector<std::pair<int, std::function<void()>>> timers;
  std::vector<std::string> calls;
  std::deque<std::pair<std::optional<std::string>, std::string>> evalAnswers;  // in order asked
  std::string screenshotError;
  std::optional<int> status;
  std::ostringstream out, err;

  OperatorPrimitives primitives() {
    OperatorPrimitives p;
    p.after = [this](int ms, std::function<void()> f) { timers.emplace_back(ms, std::move(f)); };
    p.screenshot = [this](const std::string& file, std::function<void(const std::string&)> done) {
      calls.push_back("screenshot " + file);
      done(screenshotError);
    };
    p.evaluate = [this](const std::string& body, auto done) {
      calls.push_back(body.find("localStorage.getItem") != std::string::npos ? "eval storage" : "eval");
      auto answer = evalAnswers.empty() ? std::make_pair(std::optional<std::string>(), std::string("no answer"))
                                        : evalAnswers.front();
      if (!evalAnswers.empty()) evalAnswers.pop_front();
      done(answer.first, answer.second);
    };
    p.reload = [this] { calls.push_back("reload"); };
    p.finish = [this](int s) {
      calls.push_back("finish " + std::to_string(s));
      if (!status) status = s;
    };
    return p;
  }
  // Fires the timer set for `ms`.
  void fire(int ms) {
    for (auto& [at, f] : timers)
      if (at == ms && f) {
        auto run = std::move(f);
        f = nullptr;
        run();
        return;
      }
    FAIL() << "no timer of " << ms << " ms";
  }
};

platform::OperatorRun runOf(const char* kind) {
  platform::OperatorRun r;
  r.waitMs = 500;
  if (std::string(kind) == "screenshot") r.screenshotFile = "out.png";
  if (std::string(kind) == "eval") r.evalScript = "return 1 + 1;";
  if (std::string(kind) == "self-check") {
    r.selfCheck = true;
    r.serviceOrigin = "http://127.0.0.1:3000";
    r.hostChecks = {{"content table", "ok", "12 entries intact"}};
  }
  return r;
}

const std::string kAllWell = R"J({"checks":[
  {"name":"marker global","status":"ok","detail":"0.1.0"},
  {"name":"module script","status":"ok","detail":"drawn"},
  {"name":"webgl2","status":"ok","detail":"llvmpipe (software drawing)"},
  {"name":"webassembly","status":"ok","detail":"Draco"},
  {"name":"dialogs","status":"ok","detail":"yes"},
  {"name":"service","status":"ok","detail":"answered"}]})J";
const std::string kStorageKept = R"J({"checks":[{"name":"local storage","status":"ok","detail":"kept"}]})J";

}  // namespace

TEST(OperatorRun, ActsOnceAfterTheFirstLoadAndTheWaitThenEnds) {
  const struct {
    const char* kind;
    std::optional<std::string> evalAnswer;
    std::string screenshotError;
    std::vector<std::string> calls;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      // the picture waits for the page to say it has drawn; a page that does not is pictured anyway
      {"screenshot", "true", "", {"eval", "screenshot out.png", "finish 0"}, 0, "", ""},
      {"screenshot", "false", "", {"eval", "screenshot out.png", "finish 0"}, 0, "", "not drawn a frame after 5 s"},
      {"screenshot", std::nullopt, "", {"eval", "screenshot out.png", "finish 0"}, 0, "", "did not say it had drawn (no answer)"},
      {"screenshot", "true", "disk full", {"eval", "screenshot out.png", "finish 1"}, 1, "", "disk full"},
      {"eval", "2", "", {"eval", "finish 0"}, 0, "2\n", ""},
      {"eval", std::nullopt, "", {"eval", "finish 1"}, 1, "", "the script failed: no answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.screenshotError);
    FakeView v;
    v.screenshotError = c.screenshotError;
    if (c.evalAnswer) v.evalAnswers.push_back({c.evalAnswer, ""});
    OperatorDriver d(runOf(c.kind), v.primitives(), v.out, v.err);
    ASSERT_TRUE(d.active());
    d.start();
    d.onLoadFinished(true, "vexmoor://app/index.html");
    EXPECT_TRUE(v.calls.empty()) << "nothing before the wait";
    d.onLoadFinished(true, "vexmoor://app/index.html");  // a second load changes nothing
    v.fire(500);
    v.fire(OperatorDriver::kLoadTimeoutMs);  // the time-out after the page loaded is ignored
    EXPECT_EQ(v.calls, c.calls);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.out.str(), c.out);
    EXPECT_NE(v.err.str().find(c.err), std::string::npos) << v.err.str();
  }
}

TEST(OperatorRun, APageThatFailsOrNeverLoadsEndsTheRunWithStatusOne) {
  {
    FakeView v;
    OperatorDriver d(runOf("screenshot"), v.primitives(), v.out, v.err);
    d.start();
    d.onLoadFinished(false, "vexmoor://app/index.html");
    EXPECT_EQ(v.calls, (std::vector<std::string>{"finish 1"}));
    EXPECT_NE(v.err.str().find("could not load vexmoor://app/index.html"), std::string::npos);
  }
  {
    FakeView v;
    OperatorDriver d(runOf("eval"), v.primitives(), v.out, v.err);
    d.start();
    v.fire(OperatorDriver::kLoadTimeoutMs);
    EXPECT_EQ(v.calls, (std::vector<std::string>{"finish 1"}));
    EXPECT_NE(v.err.str().find("did not finish loading within 60 s"), std::string::npos);
  }
  FakeView v;
  OperatorDriver d(platform::OperatorRun{}, v.primitives(), v.out, v.err);
  EXPECT_FALSE(d.active());
  d.start();
  d.onLoadFinished(true, "");
  EXPECT_TRUE(v.timers.empty() && v.calls.empty()) << "a player's start is not an operator run";
}

TEST(SelfCheck, ChecksThePageReloadsChecksStorageAndPrintsTheTable) {
  const struct {
    const char* name;
    std::vector<std::pair<std::optional<std::string>, std::string>> answers;
    std::vector<std::string> calls;
    int status;
    std::vector<std::string> lines;  // each must appear in the output
  } cases[] = {
      {"all well",
       {{kAllWell, ""}, {kStorageKept, ""}},
       {"eval", "reload", "eval storage", "finish 0"},
       0,
       {"check           result        details\n", "webgl2          ok            llvmpipe (software drawing)\n",
        "local storage   ok            kept\n", "content table   ok            12 entries intact\n",
        "self-check: passed\n"}},
      {"storage lost and WebGL 2 missing",
       {{R"J({"checks":[{"name":"webgl2","status":"FAILED","detail":"no WebGL 2 context"}]})J", ""},
        {R"J({"checks":[{"name":"local storage","status":"FAILED","detail":"gone"}]})J", ""}},
       {"eval", "reload", "eval storage", "finish 1"},
       1,
       {"webgl2          FAILED        no WebGL 2 context\n", "marker global   not checked   no answer\n",
        "self-check: failed (webgl2, local storage)\n"}},
      // A web view that runs no script (the stand-in of the tests) answers nothing of the page.
      {"the page runs no script",
       {{std::nullopt, "not implemented"}},
       {"eval", "finish 0"},
       0,
       {"dialogs         not checked   the page's script did not answer: not implemented\n",
        "content table   ok            12 entries intact\n", "self-check: passed\n"}},
      {"a garbled answer",
       {{"[1,2", ""}, {kStorageKept, ""}},
       {"eval", "reload", "eval storage", "finish 1"},
       1,
       {"module script   FAILED        the page's answer was not understood\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeView v;
    v.evalAnswers.assign(c.answers.begin(), c.answers.end());
    OperatorDriver d(runOf("self-check"), v.primitives(), v.out, v.err);
    d.start();
    d.onLoadFinished(true, "vexmoor://app/index.html");
    v.fire(500);
    if (!v.status) d.onLoadFinished(true, "vexmoor://app/index.html");  // after the reload
    EXPECT_EQ(v.calls, c.calls);
    EXPECT_EQ(v.status, c.status);
    const std::string out = v.out.str();
    for (const auto& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
    // Every check has exactly one line, in the table's order.
    std::size_t at = 0;
    for (const auto& name : selfCheckNames()) {
      const auto found = out.find("\n" + name + " ", at);
      ASSERT_NE(found, std::string::npos) << name << " in:\n" << out;
      EXPECT_EQ(out.find("\n" + name + " ", found + 1), std::string::npos) << name << " twice";
      at = found;
    }
  }
}

TEST(SelfCheck, TheScriptsCarryTheirValuesAsJavaScriptStrings) {
  const std::string page = selfCheckPageScript("http://127.0.0.1:3000", "n'1\"");
  EXPECT_NE(page.find("const serviceOrigin = \"http://127.0.0.1:3000\";"), std::string::npos);
  EXPECT_NE(page.find(R"(const nonce = "n'1\"";)"), std::string::npos);
  EXPECT_NE(selfCheckStorageScript("abc").find("const nonce = \"abc\";"), std::string::npos);
}
