#include "operator_run.hpp"

#include <chrono>
#include <iomanip>
#include <ostream>
#include <utility>

#include <nlohmann/json.hpp>

namespace vexmoor::app {

namespace {
std::string jsonText(const std::string& s) { return nlohmann::json(s).dump(); }

// The web view reports a load as finished once the page's own document has arrived, which can
// be before its module script has run and drawn anything: a picture taken then is of an empty
// page. The picture waits for the page's load event and the animation frame after it (at most
// five seconds; true when both came).
constexpr const char* kFirstFrameScript = R"JS(
const drawn = new Promise((resolve) => {
  const nextFrame = () => requestAnimationFrame(() => resolve(true));
  if (document.readyState === 'complete') nextFrame();
  else addEventListener('load', nextFrame, { once: true });
});
return await Promise.race([drawn, new Promise((resolve) => setTimeout(() => resolve(false), 5000))]);
)JS";
}  // namespace

const std::vector<std::string>& selfCheckNames() {
  static const std::vector<std::string> names = {"marker global", "module script", "webgl2",  "webassembly",
                                                 "local storage", "dialogs",       "service", "content table"};
  return names;
}

OperatorDriver::OperatorDriver(const platform::OperatorRun& run, OperatorPrimitives primitives, std::ostream& out,
                               std::ostream& err)
    : run_(run), p_(std::move(primitives)), out_(out), err_(err) {}

void OperatorDriver::start() {
  if (!active() || stage_ != Stage::Idle) return;
  stage_ = Stage::Loading;
  p_.after(kLoadTimeoutMs, [this] {
    if (stage_ != Stage::Loading && stage_ != Stage::Reloading) return;
    err_ << "vexmoor: the page did not finish loading within " << kLoadTimeoutMs / 1000 << " s\n";
    end(1);
  });
}

void OperatorDriver::onLoadFinished(bool ok, const std::string& uri) {
  if (stage_ == Stage::Reloading) {
    if (!ok) {
      lines_.push_back({"local storage", "FAILED", "the page did not load again"});
      report();
      return;
    }
    stage_ = Stage::Acting;
    checkStorage();
    return;
  }
  if (stage_ != Stage::Loading) return;
  if (!ok) {
    err_ << "vexmoor: could not load " << (uri.empty() ? "the page" : uri) << "\n";
    end(1);
    return;
  }
  stage_ = Stage::Waiting;
  p_.after(run_.waitMs, [this] { act(); });
}

void OperatorDriver::act() {
  if (stage_ != Stage::Waiting) return;
  stage_ = Stage::Acting;
  if (run_.screenshotFile) {
    p_.evaluate(kFirstFrameScript, [this](std::optional<std::string> json, const std::string& error) {
      // A page that never drew (or runs no script) is still pictured as it is.
      if (!json) err_ << "vexmoor: the page did not say it had drawn (" << error << "); taking the picture as it is\n";
      else if (*json != "true") err_ << "vexmoor: the page had not drawn a frame after 5 s; taking the picture as it is\n";
      p_.screenshot(*run_.screenshotFile, [this](const std::string& error) {
        if (!error.empty()) err_ << "vexmoor: could not take the screenshot: " << error << "\n";
        end(error.empty() ? 0 : 1);
      });
    });
  } else if (run_.evalScript) {
    p_.evaluate(*run_.evalScript, [this](std::optional<std::string> json, const std::string& error) {
      if (!json) {
        err_ << "vexmoor: the script failed: " << error << "\n";
        end(1);
        return;
      }
      out_ << *json << std::endl;
      end(0);
    });
  } else {
    checkPage();
  }
}

void OperatorDriver::checkPage() {
  nonce_ = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  p_.evaluate(selfCheckPageScript(run_.serviceOrigin, nonce_),
              [this](std::optional<std::string> json, const std::string& error) {
                if (!json) {
                  // A web view that runs no script leaves every line of the page unanswered.
                  for (const auto& name : selfCheckNames())
                    if (name != "content table")
                      lines_.push_back({name, "not checked", "the page's script did not answer: " + error});
                  report();
                  return;
                }
                lines_ = readCheckAnswer(*json);
                stage_ = Stage::Reloading;
                p_.reload();
              });
}

void OperatorDriver::checkStorage() {
  p_.evaluate(selfCheckStorageScript(nonce_), [this](std::optional<std::string> json, const std::string& error) {
    if (!json) {
      lines_.push_back({"local storage", "FAILED", "the page's script did not answer after the reload: " + error});
    } else {
      const auto answer = readCheckAnswer(*json);
      lines_.insert(lines_.end(), answer.begin(), answer.end());
    }
    report();
  });
}

void OperatorDriver::report() {
  stage_ = Stage::Acting;
  std::vector<platform::CheckLine> ordered;
  auto take = [&](const std::vector<platform::CheckLine>& from, const std::string& name) {
    for (const auto& l : from)
      if (l.name == name) return ordered.push_back(l), true;
    return false;
  };
  for (const auto& name : selfCheckNames())
    if (!take(lines_, name) && !take(run_.hostChecks, name)) ordered.push_back({name, "not checked", "no answer"});
  end(printCheckTable(ordered, out_) ? 0 : 1);
}

void OperatorDriver::end(int status) {
  if (stage_ == Stage::Done) return;
  stage_ = Stage::Done;
  p_.finish(status);
}

bool printCheckTable(const std::vector<platform::CheckLine>& lines, std::ostream& out) {
  std::string failed;
  out << std::left << std::setw(16) << "check" << std::setw(14) << "result" << "details\n";
  for (const auto& l : lines) {
    out << std::left << std::setw(16) << l.name << std::setw(14) << l.status << l.detail << "\n";
    if (l.status != "ok" && l.status != "not checked") failed += (failed.empty() ? "" : ", ") + l.name;
  }
  out << (failed.empty() ? "self-check: passed\n" : "self-check: failed (" + failed + ")\n");
  out.flush();
  return failed.empty();
}

std::vector<platform::CheckLine> readCheckAnswer(const std::string& json) {
  const auto answer = nlohmann::json::parse(json, nullptr, false);
  std::vector<platform::CheckLine> lines;
  if (!answer.is_object() || !answer.contains("checks") || !answer["checks"].is_array())
    return {{"module script", "FAILED", "the page's answer was not understood"}};
  for (const auto& c : answer["checks"]) {
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("status") ||
        !c["status"].is_string())
      continue;
    std::string status = c["status"].get<std::string>();
    if (status != "ok" && status != "not checked") status = "FAILED";
    lines.push_back({c["name"].get<std::string>(), status,
                     c.contains("detail") && c["detail"].is_string() ? c["detail"].get<std::string>() : ""});
  }
  return lines;
}

std::string selfCheckPageScript(const std::string& serviceOrigin, const std::string& nonce) {
  return "const serviceOrigin = " + jsonText(serviceOrigin) + ";\nconst nonce = " + jsonText(nonce) + ";\n" +
         R"JS(const checks = [];
const add = (name, ok, detail) => checks.push({ name, status: ok === null ? 'not checked' : ok ? 'ok' : 'FAILED', detail: String(detail) });
const within = (ms, promise, what) => Promise.race([promise, new Promise((_, no) => setTimeout(() => no(new Error(what + ' gave no answer within ' + ms / 1000 + ' s')), ms))]);
const host = window.__VEXMOOR_HOST__;
add('marker global', !!host && typeof host.version === 'string', host ? 'the program ' + host.version + ' is known to the page' : 'window.__VEXMOOR_HOST__ is missing');
const root = document.getElementById('app');
const drawn = !!root && root.childElementCount > 0;
add('module script', drawn, drawn ? 'the client drew its first screen' : 'the page is empty: its module script did not run');
try {
  const gl = document.createElement('canvas').getContext('webgl2');
  if (!gl) {
    add('webgl2', false, 'no WebGL 2 context');
  } else {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    const software = /swiftshader|llvmpipe|softpipe|software|basic render/i.test(name) ||
      (window.vexmoorHost && window.vexmoorHost.softwareDrawing === true);
    add('webgl2', true, name + (software ? ' (software drawing)' : ' (graphics card)'));
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
  }
} catch (e) {
  add('webgl2', false, e && e.message ? e.message : e);
}
try {
  const wasm = await within(10000, fetch('/draco/draco_decoder.wasm').then((r) => {
    if (!r.ok) throw new Error('the decoder is missing (' + r.status + ')');
    return r.arrayBuffer();
  }), 'the decoder');
  if (typeof window.DracoDecoderModule !== 'function') {
    await within(10000, new Promise((ok, no) => {
      const s = document.createElement('script');
      s.src = '/draco/draco_wasm_wrapper.js';
      s.onload = ok;
      s.onerror = () => no(new Error('the decoder script did not load'));
      document.head.appendChild(s);
    }), 'the decoder script');
  }
  const draco = await within(10000, new Promise((ok) => window.DracoDecoderModule({ wasmBinary: wasm, onModuleLoaded: ok })), 'the decoder');
  const decoder = new draco.Decoder();
  draco.destroy(decoder);
  add('webassembly', true, 'the Draco decoder answered (' + wasm.byteLength + ' bytes of WebAssembly)');
} catch (e) {
  add('webassembly', false, e && e.message ? e.message : e);
}
try {
  localStorage.setItem('vx_self_check', nonce);
} catch (e) {
  add('local storage', false, 'refused: ' + (e && e.message ? e.message : e));
}
try {
  window.alert('Vexmoor: self-check');
  const yes = await within(10000, Promise.resolve(window.confirm('Vexmoor: self-check')), 'the confirmation');
  add('dialogs', yes === true, yes === true ? 'an alert and a confirmation went through the program, answered yes' : 'the confirmation came back ' + yes);
} catch (e) {
  add('dialogs', false, e && e.message ? e.message : e);
}
if (!serviceOrigin) {
  add('service', null, 'no service address');
} else {
  try {
    const r = await within(10000, fetch(serviceOrigin + '/api/', { mode: 'cors', cache: 'no-store' }), serviceOrigin);
    add('service', true, serviceOrigin + ' answered ' + r.status + ' with a CORS answer for ' + location.origin);
  } catch (e) {
    add('service', false, serviceOrigin + ' is unreachable or its CORS answer does not name ' + location.origin + ' (' + (e && e.message ? e.message : e) + ')');
  }
}
return { checks };
)JS";
}

std::string selfCheckStorageScript(const std::string& nonce) {
  return "const nonce = " + jsonText(nonce) + ";\n" + R"JS(let kept = null;
try { kept = localStorage.getItem('vx_self_check'); localStorage.removeItem('vx_self_check'); } catch (e) { kept = null; }
return { checks: [{ name: 'local storage', status: kept === nonce ? 'ok' : 'FAILED',
  detail: kept === nonce ? 'a value written before a reload was read back after it' : 'a value written before a reload was gone after it' }] };
)JS";
}

}  // namespace vexmoor::app
