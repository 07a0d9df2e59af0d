// The stand-in web view's reading of a page and its CORS rule: what decides whether the Windows
// tests see the program's answers as a browser would.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "page.hpp"

namespace {

using standin::Resource;

TEST(StandInPatterns, MatchAsTheSdkDescribes) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"vexmoor://app/*", "vexmoor://app/index.html", true},
      {"vexmoor://app/*", "vexmoor://app2/index.html", false},
      {"VEXMOOR://APP/*", "vexmoor://app/a.js", true},
      {"https://*.example.com", "https://www.example.com", true},
      {"https://*.example.com", "https://www.example.org", false},
      {"http?://host", "http://host", true},  // '?' is zero or one character
      {"http?://host", "https://host", true},
      {"http?://host", "httpss://host", false},
      {"*", "vexmoor://app", true},
      {"", "vexmoor://app", false},
  };
  for (const auto& [pattern, text, expected] : cases)
    EXPECT_EQ(standin::wildcardMatch(pattern, text), expected) << pattern << " ~ " << text;
}

TEST(StandInCors, RefusesAnOriginTheSchemeDoesNotAllow) {
  struct Case {
    std::vector<std::string> allowed;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{}, true},  // an empty list allows no request that carries Origin
      {{""}, true},
      {{"https://vexmoor.app"}, true},
      {{"vexmoor://app"}, false},
      {{"https://x.example", "vexmoor://*"}, false},
  };
  for (const auto& [allowed, refused] : cases)
    EXPECT_EQ(!standin::refusalOfOrigin(allowed, "vexmoor://app").empty(), refused) << allowed.size();
}

TEST(StandInCors, RefusesAnAnswerThatDoesNotAllowThePage) {
  const std::string own = "vexmoor://app", star = "*", other = "https://vexmoor.example";
  EXPECT_NE(standin::refusalOfAnswer(nullptr, own), "");
  EXPECT_NE(standin::refusalOfAnswer(&other, own), "");
  EXPECT_EQ(standin::refusalOfAnswer(&own, own), "");
  EXPECT_EQ(standin::refusalOfAnswer(&star, own), "");
}

TEST(StandInPage, ResolvesAddressesAsAUrlParser) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"vexmoor://app/index.html", "/assets/a.js", "vexmoor://app/assets/a.js"},
      {"vexmoor://app/assets/index.js", "./gltf.js", "vexmoor://app/assets/gltf.js"},
      {"vexmoor://app/assets/index.js", "../draco/d.wasm", "vexmoor://app/draco/d.wasm"},
      {"vexmoor://app/index.html", "a.css#part", "vexmoor://app/a.css"},
      {"vexmoor://app/index.html", "https://fonts.example/css?f=1", "https://fonts.example/css?f=1"},
      {"vexmoor://app/index.html", "//cdn.example/x.js", "vexmoor://cdn.example/x.js"},
  };
  for (const auto& [base, ref, expected] : cases) EXPECT_EQ(standin::resolve(base, ref), expected) << ref;
}

TEST(StandInPage, FindsWhatADocumentNamesWithTheRequestsABrowserMakes) {
  const std::string html = R"(<!doctype html><html><head>
    <link rel="icon" type="image/svg+xml" href="/favicon.svg" />
    <link rel="preconnect" href="https://fonts.example" crossorigin />
    <link rel="stylesheet" href="https://fonts.example/css2?family=X" media="print">
    <script type="module" crossorigin src="/assets/index.js"></script>
    <link rel=modulepreload href="/assets/chunk.js">
    <script src="classic.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index.css">
    <script>inline()</script>
  </head></html>)";
  const auto found = standin::resourcesOfDocument(html, "vexmoor://app/index.html");
  std::vector<std::tuple<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, bool>> got;
  for (const Resource& r : found) got.emplace_back(r.uri, r.context, r.cors);
  const decltype(got) expected = {
      {"vexmoor://app/favicon.svg", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, false},
      {"https://fonts.example/css2?family=X", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET, false},
      {"vexmoor://app/assets/index.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, true},
      {"vexmoor://app/assets/chunk.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, true},
      {"vexmoor://app/classic.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, false},
      {"vexmoor://app/assets/index.css", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET, true},
  };
  EXPECT_EQ(got, expected);
}

TEST(StandInPage, FindsTheImportsModelsAndDecoderAScriptNames) {
  const std::string script =
      "import{a as b}from\"./chunk-1.js\";const m={drone:`/models/drone.glb`,lab:'/models/lab/lab.glb'};"
      "const tpl=`/models/${name}.glb`;x.from(\"./not-an-import.js\");"
      "const l=()=>import(\"./gltf.js\");e.setDecoderPath(`/draco/`);"
      "t.js=r(`draco_wasm_wrapper.js`),t.wasm=r(`draco_decoder.wasm`);";
  std::vector<std::tuple<std::string, std::string, bool>> got;
  for (const Resource& r : standin::resourcesOfScript(script, "vexmoor://app/assets/index.js"))
    got.emplace_back(r.uri, r.what, r.cors);
  const decltype(got) expected = {
      {"vexmoor://app/assets/chunk-1.js", "module script", true},
      {"vexmoor://app/assets/gltf.js", "module script", true},
      {"vexmoor://app/models/drone.glb", "model", false},
      {"vexmoor://app/models/lab/lab.glb", "model", false},
      {"vexmoor://app/draco/draco_wasm_wrapper.js", "decoder", false},
      {"vexmoor://app/draco/draco_decoder.wasm", "decoder", false},
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
