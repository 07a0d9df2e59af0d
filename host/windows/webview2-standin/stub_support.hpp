#pragma once
// What the generated base classes (stubs.hpp) and the stand-in's objects share: the call log, the
// COM plumbing, an object's event table and property table.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objidl.h>

#include "WebView2.h"
#include "webview2_uuids.hpp"  // __uuidof for the SDK's interfaces (generated from WebView2.h)

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

using Json = nlohmann::json;

// The call log: one JSON object a line, in the order things happened, in the file that
// VEXMOOR_WV2_STANDIN_LOG names (nothing is written without it). Every line has "call", "ms",
// the time since the program first called the loader, and "pid", the program's process.
void record(Json line);
// Each line recorded so far (the script's waits look through them).
const std::vector<Json>& recorded();
inline HRESULT unimplemented(const char* call) {
  record({{"call", call}, {"implemented", false}});
  return E_NOTIMPL;
}

std::string utf8(const wchar_t* text);
std::wstring wide(const std::string& text);
// A copy the caller frees with CoTaskMemFree, as the SDK's out-strings are.
HRESULT coString(const std::wstring& text, LPWSTR* out);
inline Json textOrNull(const wchar_t* text) { return text ? Json(utf8(text)) : Json(nullptr); }

// Runs a function later on the thread that made the environment (the program's window thread),
// from its message loop, as the web view calls its handlers.
void post(std::function<void()> task);
void postAfter(unsigned ms, std::function<void()> task);

// Reference count and interface lookup for an object made of one or more generated stubs.
template <typename... Stubs>
class Com : public Stubs... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == __uuidof(IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)((Stubs::answers(riid) ? (*out = static_cast<Stubs*>(this), true) : false) || ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  Com() = default;
  virtual ~Com() = default;

 private:
  using First = std::tuple_element_t<0, std::tuple<Stubs...>>;
  std::atomic<ULONG> refs_{1};
};

// Makes an object with a reference count of one, held by the returned pointer.
template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* taken) : p(taken) {}
  Ref(const Ref& o) : p(o.p) { if (p) p->AddRef(); }
  Ref& operator=(Ref o) { std::swap(p, o.p); return *this; }
  ~Ref() { if (p) p->Release(); }
  T* operator->() const { return p; }
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};
template <typename T, typename... A>
Ref<T> make(A&&... args) {
  return Ref<T>(new T(std::forward<A>(args)...));
}

// The handlers a program added for each event, in the order it added them.
class Events {
 public:
  ~Events();
  HRESULT add(const char* call, const char* event, IUnknown* handler, EventRegistrationToken* token);
  HRESULT remove(const char* call, const char* event, EventRegistrationToken token);
  // Calls each handler of `event` (of handler interface H) with the arguments; true if there was one.
  template <typename H, typename... A>
  bool fire(const char* event, A... args) {
    std::vector<IUnknown*> now;
    for (const auto& [id, h] : handlers_[event]) {
      h->AddRef();
      now.push_back(h);
    }
    for (IUnknown* h : now) {
      static_cast<H*>(h)->Invoke(args...);
      h->Release();
    }
    return !now.empty();
  }

 private:
  std::map<std::string, std::vector<std::pair<std::int64_t, IUnknown*>>> handlers_;
  std::int64_t next_ = 1;
};

// Property values by name, with the defaults the SDK documents; every put_ is logged.
class Properties {
 public:
  void defaults(std::map<std::string, Json> values) { values_ = std::move(values); }
  Json value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? Json() : it->second;
  }

  HRESULT put(const char* call, const char* name, const char* param, bool v) { return store(call, name, param, v); }
  HRESULT put(const char* call, const char* name, const char* param, LPCWSTR v) {
    return store(call, name, param, textOrNull(v));
  }
  HRESULT put(const char* call, const char* name, const char* param, RECT v) {
    return store(call, name, param, {{"left", v.left}, {"top", v.top}, {"right", v.right}, {"bottom", v.bottom}});
  }
  HRESULT put(const char* call, const char* name, const char* param, POINT v) {
    return store(call, name, param, {{"x", v.x}, {"y", v.y}});
  }
  HRESULT put(const char* call, const char* name, const char* param, COREWEBVIEW2_COLOR v) {
    return store(call, name, param, {{"A", v.A}, {"R", v.R}, {"G", v.G}, {"B", v.B}});
  }
  HRESULT put(const char* call, const char* name, const char* param, HWND v) {
    return store(call, name, param, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(v)));
  }
  template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
  HRESULT put(const char* call, const char* name, const char* param, T v) {
    if constexpr (std::is_enum_v<T>) {
      return store(call, name, param, static_cast<std::int64_t>(v));
    } else {
      return store(call, name, param, v);
    }
  }

  HRESULT get(const char* call, const char* name, LPWSTR* out);
  HRESULT get(const char* call, const char* name, RECT* out);
  HRESULT get(const char* call, const char* name, POINT* out);
  HRESULT get(const char* call, const char* name, COREWEBVIEW2_COLOR* out);
  HRESULT get(const char* call, const char* name, HWND* out);
  template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
  HRESULT get(const char* call, const char* name, T* out) {
    record({{"call", call}});
    if (!out) return E_POINTER;
    const Json v = value(name);
    if (v.is_boolean()) {
      *out = static_cast<T>(v.get<bool>() ? 1 : 0);
    } else if (v.is_number()) {
      *out = static_cast<T>(v.get<double>());
    } else {
      *out = T{};
    }
    return S_OK;
  }

 private:
  HRESULT store(const char* call, const char* name, const char* param, Json v) {
    record({{"call", call}, {param, v}});
    values_[name] = std::move(v);
    return S_OK;
  }
  std::map<std::string, Json> values_;
};

}  // namespace standin
