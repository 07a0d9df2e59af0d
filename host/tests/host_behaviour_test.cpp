// What both backends do the same way: one answer per confirmation, the answer to a request of
// the private origin, the process-failure policy, the navigation gate around the recovery page,
// the restart after an install, and the service address given at start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/content_answer.hpp"
#include "app/navigation.hpp"
#include "app/recovery.hpp"
#include "app/reply_once.hpp"
#include "app/restart.hpp"
#include "app/service_origin.hpp"

using namespace vexmoor;
using namespace vexmoor::app;

TEST(ReplyOnce, TheFirstAnswerIsSentOnceAndADroppedCallbackAnswersNo) {
  const struct {
    const char* name;
    std::vector<bool> answers;  // what the handler calls back, in order
    std::vector<bool> sent;     // what the page hears
  } cases[] = {
      {"yes", {true}, {true}},
      {"no", {false}, {false}},
      {"yes then no", {true, false}, {true}},
      {"dropped unanswered", {}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> sent;
    {
      auto reply = ReplyOnce::callback([&](bool yes) { sent.push_back(yes); });
      EXPECT_TRUE(sent.empty()) << "nothing is sent before the dialog is answered";
      auto copy = reply;  // the handler may keep copies; they share the one answer
      for (const bool a : c.answers) copy(a);
    }
    EXPECT_EQ(sent, c.sent);
  }
}

TEST(ContentAnswer, OwnFilesAreAnsweredWithTypeLengthAndTheirOriginForCorsRequests) {
  auto body = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'h', 'i'});
  std::vector<std::string> asked;
  const platform::ContentHandler table = [&](std::string_view path) {
    asked.emplace_back(path);
    if (path == "/assets/index.js") return platform::ContentResponse{200, "text/javascript; charset=utf-8", body};
    if (path == "/broken") return platform::ContentResponse{500, "", nullptr};
    return platform::ContentResponse{404, "text/plain; charset=utf-8", nullptr};
  };
  const struct {
    const char* uri;
    int status;
    const char* reason;
    const char* type;
    std::size_t bytes;
    const char* asked;  // the path looked up, or "" when the table is not asked
  } cases[] = {
      {"vexmoor://app/assets/index.js", 200, "OK", "text/javascript; charset=utf-8", 2, "/assets/index.js"},
      {"vexmoor://app/assets/index.js?v=2#x", 200, "OK", "text/javascript; charset=utf-8", 2, "/assets/index.js"},
      {"VEXMOOR://APP/assets/index.js", 200, "OK", "text/javascript; charset=utf-8", 2, "/assets/index.js"},
      {"vexmoor://app/missing.png", 404, "Not Found", "text/plain; charset=utf-8", 0, "/missing.png"},
      {"vexmoor://app/broken", 500, "Internal Server Error", "text/plain; charset=utf-8", 0, "/broken"},
      {"vexmoor://app/%2e%2e/secret", 404, "Not Found", "text/plain; charset=utf-8", 0, "/%2e%2e/secret"},
      {"vexmoor://application/assets/index.js", 404, "Not Found", "text/plain; charset=utf-8", 0, ""},
      {"https://evil.example/assets/index.js", 404, "Not Found", "text/plain; charset=utf-8", 0, ""},
      {"vexmoor://app", 404, "Not Found", "text/plain; charset=utf-8", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    asked.clear();
    const ContentAnswer a = answerContent(c.uri, "vexmoor://app", table);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.reason, c.reason);
    ASSERT_TRUE(a.body);
    EXPECT_EQ(a.body->size(), c.bytes);
    EXPECT_EQ(asked, *c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
    EXPECT_EQ(headerBlock(a), std::string("Content-Type: ") + c.type + "\r\nContent-Length: " + std::to_string(c.bytes) +
                                  "\r\nAccess-Control-Allow-Origin: vexmoor://app");
  }
}

TEST(ProcessFailurePolicy, ExitsReloadThenRecoverUnresponsiveWaitsThirtySecondsBrowserEndIsFatal) {
  using F = ProcessFailure;
  using A = FailureAction;
  const struct {
    const char* name;
    std::vector<std::pair<F, std::int64_t>> reports;  // what the web view says, at what time (ms)
    std::vector<A> actions;
  } cases[] = {
      {"one exit reloads", {{F::RendererExited, 1000}}, {A::Reload}},
      {"second exit within a minute: recovery page",
       {{F::RendererExited, 1000}, {F::RendererExited, 60999}},
       {A::Reload, A::ShowRecoveryPage}},
      {"exits a minute apart reload each time",
       {{F::RendererExited, 1000}, {F::RendererExited, 61000}},
       {A::Reload, A::Reload}},
      // A busy renderer reports every few seconds and then carries on: nothing happens.
      {"unresponsive reports for 25 s only wait",
       {{F::RendererUnresponsive, 0}, {F::RendererUnresponsive, 5000}, {F::RendererUnresponsive, 10000},
        {F::RendererUnresponsive, 15000}, {F::RendererUnresponsive, 20000}, {F::RendererUnresponsive, 25000}},
       {A::Wait, A::Wait, A::Wait, A::Wait, A::Wait, A::Wait}},
      {"unresponsive for 30 s reloads, as an exit does",
       {{F::RendererUnresponsive, 0}, {F::RendererUnresponsive, 10000}, {F::RendererUnresponsive, 20000},
        {F::RendererUnresponsive, 30000}},
       {A::Wait, A::Wait, A::Wait, A::Reload}},
      {"two busy spells with a quiet gap between them never add up",
       {{F::RendererUnresponsive, 0}, {F::RendererUnresponsive, 20000}, {F::RendererUnresponsive, 40000},
        {F::RendererUnresponsive, 55000}},
       {A::Wait, A::Wait, A::Wait, A::Wait}},
      {"unresponsive reports after an exit do not show the recovery page",
       {{F::RendererExited, 0}, {F::RendererUnresponsive, 5000}, {F::RendererUnresponsive, 10000}},
       {A::Reload, A::Wait, A::Wait}},
      {"the browser process's end is fatal", {{F::BrowserExited, 0}}, {A::Fatal}},
      {"a helper process's end is left to the web view", {{F::Other, 0}}, {A::Ignore}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessFailurePolicy policy;
    std::vector<A> actions;
    for (const auto& [failure, at] : c.reports) actions.push_back(policy.onFailure(failure, at));
    EXPECT_EQ(actions, c.actions);
  }
}

TEST(NavigationGate, TheRecoveryPageIsLetInWhateverAddressTheEngineReportsOnceOnly) {
  for (const char* reported : {"about:blank", "data:text/html;charset=utf-8,%3C!doctype", "vexmoor://app/recovery"}) {
    SCOPED_TRACE(reported);
    NavigationGate gate("vexmoor://app");
    EXPECT_NE(gate.decide("about:blank", false), Navigation::Stay) << "not asked for: refused";
    gate.expectRecoveryPage();
    EXPECT_EQ(gate.decide(reported, true), Navigation::Refuse) << "a new window is never the recovery page";
    EXPECT_EQ(gate.decide(reported, false), Navigation::Stay);
    EXPECT_EQ(gate.decide("data:text/html,<b>x</b>", false), Navigation::Refuse) << "only the one asked for";
    EXPECT_EQ(gate.decide("vexmoor://app/index.html", false), Navigation::Stay) << "its button loads the game";
    EXPECT_EQ(gate.decide("https://example.com/", false), Navigation::OpenInBrowser);
  }
}

TEST(RestartBookkeeping, AWindowedProgramRestartsOnceAfterItsLoopEndsAWindowlessOneAtOnce) {
  int started = 0, closed = 0, startedNow = 0;
  auto start = [&](std::string*) { return ++started, true; };
  auto now = [&](std::string*) { return ++startedNow, true; };
  std::string error;
  {
    RestartBookkeeping r;
    EXPECT_FALSE(r.runPending(&error)) << "no install asked";
    EXPECT_TRUE(r.request(start, &error, now));
    EXPECT_EQ(startedNow, 1);
    EXPECT_FALSE(r.pending());
  }
  {
    RestartBookkeeping r;
    r.setHandler([&] { ++closed; });
    EXPECT_TRUE(r.request(start, &error, now));
    EXPECT_EQ(closed, 1) << "the window is asked to close";
    EXPECT_EQ(started, 0) << "nothing starts while the window is open";
    EXPECT_TRUE(r.pending());
    EXPECT_TRUE(r.runPending(&error));
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(r.runPending(&error)) << "started once";
    EXPECT_EQ(started, 1);
  }
  {
    RestartBookkeeping r;
    r.setHandler([] {});
    r.request([](std::string* e) { return *e = "cannot restart", false; }, &error);
    EXPECT_FALSE(r.runPending(&error));
    EXPECT_EQ(error, "cannot restart");
  }
}

TEST(ServiceOrigin, OnlyHttpOriginsAreTakenAndNormalised) {
  const struct {
    const char* given;
    const char* origin;  // nullptr: refused
    const char* why;     // part of the refusal
  } cases[] = {
      {"http://127.0.0.1:3001", "http://127.0.0.1:3001", ""},
      {"http://127.0.0.1:3001/", "http://127.0.0.1:3001", ""},
      {"HTTPS://Game.Example.com", "https://game.example.com", ""},
      {"http://[::1]:3000", "http://[::1]:3000", ""},
      {"http://localhost", "http://localhost", ""},
      {"ftp://127.0.0.1:3000", nullptr, "http:// or https://"},
      {"127.0.0.1:3000", nullptr, "http:// or https://"},
      {"javascript:alert(1)", nullptr, "http:// or https://"},
      {"http://", nullptr, "no host"},
      {"http://127.0.0.1:3000/api", nullptr, "origin only"},
      {"http://127.0.0.1:3000?x=1", nullptr, "origin only"},
      {"http://user@evil.example", nullptr, "user name"},
      {"http://127.0.0.1:0", nullptr, "port"},
      {"http://127.0.0.1:70000", nullptr, "port"},
      {"http://127.0.0.1:30a", nullptr, "port"},
      {"http://127.0.0.1:", nullptr, "port"},
      {"http://ex ample.com", nullptr, "character"},
      {"http://a\"b", nullptr, "character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string error;
    const auto origin = parseServiceOrigin(c.given, &error);
    if (c.origin) {
      ASSERT_TRUE(origin) << error;
      EXPECT_EQ(*origin, c.origin);
    } else {
      EXPECT_FALSE(origin);
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      EXPECT_NE(error.find(c.given), std::string::npos) << "the message names the value: " << error;
    }
  }
  const std::string script = serviceRuntimeScript("http://127.0.0.1:3001");
  EXPECT_NE(script.find("apiBaseUrl: \"http://127.0.0.1:3001/api\""), std::string::npos) << script;
  EXPECT_NE(script.find("realtimeOrigin: \"http://127.0.0.1:3001\""), std::string::npos) << script;
}

TEST(Channel, PageMessagesAreReadStrictlyAndAnswersCarryTheirId) {
  const struct {
    const char* json;
    bool read;
    const char* channel;
    std::int64_t id;
    const char* text;
  } cases[] = {
      {R"({"channel":"vexmoorConfirm","id":3,"text":"Réinitialiser ?\nSûr"})", true, "vexmoorConfirm", 3,
       "Réinitialiser ?\nSûr"},
      {R"({"channel":"vexmoorAlert","id":0,"text":""})", true, "vexmoorAlert", 0, ""},
      {R"({"channel":"vexmoorAlert","id":"1","text":"x"})", false, "", 0, ""},
      {R"({"channel":"vexmoorAlert","id":-1,"text":"x"})", false, "", 0, ""},
      {R"({"channel":"vexmoorAlert","id":1.5,"text":"x"})", false, "", 0, ""},
      {R"({"channel":7,"id":1,"text":"x"})", false, "", 0, ""},
      {R"({"channel":"vexmoorAlert","id":1})", false, "", 0, ""},
      {"vexmoorAlert\n0\nold form", false, "", 0, ""},
      {"[]", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto m = readChannelMessage(c.json);
    ASSERT_EQ(m.has_value(), c.read);
    if (!m) continue;
    EXPECT_EQ(m->channel, c.channel);
    EXPECT_EQ(m->id, c.id);
    EXPECT_EQ(m->text, c.text);
  }
  EXPECT_EQ(channelReply(12, true), R"({"value":true,"vexmoorReply":12})");
}
