// The loader's entry points: the environment of the stand-in, built from the program's options as
// the browser reads them.
#include "browser.hpp"
#include "folder_hold.hpp"
#include "imports.hpp"
#include "script.hpp"

namespace standin {
namespace {

std::string takeString(LPWSTR s) {
  std::string out = utf8(s);
  if (s) CoTaskMemFree(s);
  return out;
}

// What the browser reads from the program's options object (each of its getters is the program's).
Json readOptions(ICoreWebView2EnvironmentOptions* options, std::vector<SchemeRegistration>* schemes) {
  if (!options) return nullptr;
  Json out = Json::object();
  LPWSTR text = nullptr;
  if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) out["additionalBrowserArguments"] = takeString(text);
  text = nullptr;
  if (SUCCEEDED(options->get_Language(&text))) out["language"] = takeString(text);
  text = nullptr;
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text))) out["targetCompatibleBrowserVersion"] = takeString(text);
  BOOL sso = FALSE;
  if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso))) out["allowSingleSignOnUsingOSPrimaryAccount"] = sso != FALSE;

  ICoreWebView2EnvironmentOptions4* withSchemes = nullptr;
  if (FAILED(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions4), reinterpret_cast<void**>(&withSchemes))) ||
      !withSchemes)
    return out;
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  Json registrations = Json::array();
  if (SUCCEEDED(withSchemes->GetCustomSchemeRegistrations(&count, &list)) && list) {
    for (UINT32 i = 0; i < count; ++i) {
      ICoreWebView2CustomSchemeRegistration* reg = list[i];
      if (!reg) continue;
      SchemeRegistration s;
      LPWSTR name = nullptr;
      if (SUCCEEDED(reg->get_SchemeName(&name))) s.schemeName = takeString(name);
      BOOL secure = FALSE, authority = FALSE;
      if (SUCCEEDED(reg->get_TreatAsSecure(&secure))) s.treatAsSecure = secure != FALSE;
      if (SUCCEEDED(reg->get_HasAuthorityComponent(&authority))) s.hasAuthorityComponent = authority != FALSE;
      UINT32 origins = 0;
      LPWSTR* allowed = nullptr;
      if (SUCCEEDED(reg->GetAllowedOrigins(&origins, &allowed)) && allowed) {
        for (UINT32 j = 0; j < origins; ++j) s.allowedOrigins.push_back(takeString(allowed[j]));
        CoTaskMemFree(allowed);
      }
      record({{"call", "ICoreWebView2CustomSchemeRegistration"}, {"schemeName", s.schemeName},
              {"treatAsSecure", s.treatAsSecure}, {"hasAuthorityComponent", s.hasAuthorityComponent},
              {"allowedOrigins", s.allowedOrigins}});
      registrations.push_back({{"schemeName", s.schemeName}, {"allowedOrigins", s.allowedOrigins}});
      schemes->push_back(std::move(s));
      reg->Release();
    }
    CoTaskMemFree(list);
  }
  withSchemes->Release();
  out["customSchemeRegistrations"] = registrations;
  return out;
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  record({{"call", "GetAvailableCoreWebView2BrowserVersionString"}, {"browserExecutableFolder", textOrNull(browserExecutableFolder)}});
  return coString(kWebView2TargetVersion, versionInfo);
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionStringWithOptions(PCWSTR browserExecutableFolder,
                                                                               ICoreWebView2EnvironmentOptions*,
                                                                               LPWSTR* versionInfo) {
  record({{"call", "GetAvailableCoreWebView2BrowserVersionStringWithOptions"},
          {"browserExecutableFolder", textOrNull(browserExecutableFolder)}});
  return coString(kWebView2TargetVersion, versionInfo);
}

HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  if (!version1 || !version2 || !result) return E_INVALIDARG;
  const std::wstring a = version1, b = version2;
  *result = a < b ? -1 : a > b ? 1 : 0;
  return S_OK;
}

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  static bool scriptStarted = false;
  if (!scriptStarted) {
    scriptStarted = true;
    recordProgramImports();
    startScript();
  }
  std::vector<SchemeRegistration> schemes;
  const Json options = readOptions(environmentOptions, &schemes);
  record({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
          {"browserExecutableFolder", textOrNull(browserExecutableFolder)},
          {"userDataFolder", textOrNull(userDataFolder)},
          {"environmentOptions", options},
          // Where the program's environment says its local data goes (it should ask Windows).
          {"programEnvironment", {{"LOCALAPPDATA", textOrNull(_wgetenv(L"LOCALAPPDATA"))}}}});
  if (!environmentCreatedHandler) return E_POINTER;
  const std::wstring folder = userDataFolder ? userDataFolder : L"";
  std::string held;
  if (!holdUserDataFolder(folder, &held)) {
    // The browser answers as it does for a folder another browser process is using.
    environmentCreatedHandler->AddRef();
    post([environmentCreatedHandler, held] {
      const HRESULT refused = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      record({{"call", "completed"}, {"of", "CreateCoreWebView2EnvironmentWithOptions"},
              {"errorCode", static_cast<std::int64_t>(refused)}, {"reason", held}});
      environmentCreatedHandler->Invoke(refused, nullptr);
      environmentCreatedHandler->Release();
    });
    return S_OK;
  }
  auto environment = make<Environment>(std::move(schemes), folder);
  environmentCreatedHandler->AddRef();
  post([environment, environmentCreatedHandler] {
    record({{"call", "completed"}, {"of", "CreateCoreWebView2EnvironmentWithOptions"}, {"errorCode", 0}});
    environmentCreatedHandler->Invoke(S_OK, environment.get());
    environmentCreatedHandler->Release();
  });
  return S_OK;
}

HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

}  // extern "C"
