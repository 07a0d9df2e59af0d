// The call log, text conversions, the window thread's task queue, event and property tables.
#include "stub_support.hpp"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace standin {

namespace {

std::mutex logLock;
std::vector<Json> lines;

FILE* logFile() {
  static FILE* file = [] () -> FILE* {
    const wchar_t* path = _wgetenv(L"VEXMOOR_WV2_STANDIN_LOG");
    return path && *path ? _wfopen(path, L"ab") : nullptr;
  }();
  return file;
}

constexpr UINT kRunTask = WM_APP + 0x57;

// A fault of the stand-in is logged; it never becomes the program's (nothing is thrown into it).
void runTask(std::function<void()>* raw) {
  std::unique_ptr<std::function<void()>> task(raw);
  try {
    if (task && *task) (*task)();
  } catch (const std::exception& e) {
    record({{"call", "stand-in fault"}, {"what", e.what()}});
  }
}

LRESULT CALLBACK taskWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunTask) {
    runTask(reinterpret_cast<std::function<void()>*>(lp));
    return 0;
  }
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wp);
    runTask(reinterpret_cast<std::function<void()>*>(wp));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A message-only window of the thread that first asks: the program's window thread.
HWND taskWindow() {
  static HWND window = [] {
    WNDCLASSEXW wc{sizeof(WNDCLASSEXW)};
    wc.lpfnWndProc = taskWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VexmoorWebView2StandIn";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  return window;
}

}  // namespace

void record(Json line) {
  std::lock_guard<std::mutex> hold(logLock);
  // Milliseconds since the loader was first called: how long things took, read from the log.
  static const ULONGLONG start = GetTickCount64();
  line["ms"] = GetTickCount64() - start;
  line["pid"] = GetCurrentProcessId();  // a restarted program writes to the same log
  if (FILE* f = logFile()) {
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
  }
  lines.push_back(std::move(line));
}

const std::vector<Json>& recorded() { return lines; }

std::string utf8(const wchar_t* text) {
  if (!text || !*text) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return L"";
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

HRESULT coString(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

void post(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  if (!PostMessageW(taskWindow(), kRunTask, 0, reinterpret_cast<LPARAM>(held))) delete held;
}

void postAfter(unsigned ms, std::function<void()> task) {
  // The timer's identifier is the task itself: each has its own, and the window proc finds it.
  auto* held = new std::function<void()>(std::move(task));
  if (!SetTimer(taskWindow(), reinterpret_cast<UINT_PTR>(held), ms, nullptr)) delete held;
}

Events::~Events() {
  for (auto& [event, list] : handlers_)
    for (auto& [id, h] : list) h->Release();
}

HRESULT Events::add(const char* call, const char* event, IUnknown* handler, EventRegistrationToken* token) {
  record({{"call", call}});
  if (!handler || !token) return E_POINTER;
  handler->AddRef();
  token->value = next_++;
  handlers_[event].emplace_back(token->value, handler);
  return S_OK;
}

HRESULT Events::remove(const char* call, const char* event, EventRegistrationToken token) {
  record({{"call", call}});
  auto& list = handlers_[event];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first != token.value) continue;
    it->second->Release();
    list.erase(it);
    break;
  }
  return S_OK;
}

HRESULT Properties::get(const char* call, const char* name, LPWSTR* out) {
  record({{"call", call}});
  const Json v = value(name);
  return coString(wide(v.is_string() ? v.get<std::string>() : ""), out);
}

HRESULT Properties::get(const char* call, const char* name, RECT* out) {
  record({{"call", call}});
  if (!out) return E_POINTER;
  const Json v = value(name);
  *out = v.is_object() ? RECT{v["left"], v["top"], v["right"], v["bottom"]} : RECT{};
  return S_OK;
}

HRESULT Properties::get(const char* call, const char* name, POINT* out) {
  record({{"call", call}});
  if (!out) return E_POINTER;
  const Json v = value(name);
  *out = v.is_object() ? POINT{v["x"], v["y"]} : POINT{};
  return S_OK;
}

HRESULT Properties::get(const char* call, const char* name, COREWEBVIEW2_COLOR* out) {
  record({{"call", call}});
  if (!out) return E_POINTER;
  const Json v = value(name);
  *out = v.is_object() ? COREWEBVIEW2_COLOR{v["A"], v["R"], v["G"], v["B"]} : COREWEBVIEW2_COLOR{255, 255, 255, 255};
  return S_OK;
}

HRESULT Properties::get(const char* call, const char* name, HWND* out) {
  record({{"call", call}});
  if (!out) return E_POINTER;
  const Json v = value(name);
  *out = v.is_number() ? reinterpret_cast<HWND>(static_cast<std::intptr_t>(v.get<std::int64_t>())) : nullptr;
  return S_OK;
}

}  // namespace standin
