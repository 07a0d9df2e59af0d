// Process control on Windows: exit, restart with the same command line, and the fatal message
// for a start without a console.
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "platform.hpp"
#include "win32_text.hpp"

namespace vexmoor::platform {

namespace {
bool argumentsRemembered = false;
}

// Windows keeps the command line as it was typed (GetCommandLineW); nothing to record.
void rememberArguments(int, char**) { argumentsRemembered = true; }

void exitProcess(int status) { std::exit(status); }

bool restartProcess(std::string* error) {
  if (!argumentsRemembered) {
    if (error) *error = "the program's arguments were not recorded";
    return false;
  }
  std::wstring exe(MAX_PATH, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  if (n == 0 || n >= exe.size()) {
    if (error) *error = "cannot find the running program";
    return false;
  }
  exe.resize(n);
  std::wstring commandLine = GetCommandLineW();
  STARTUPINFOW si{sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    if (error) *error = "cannot restart: error " + std::to_string(GetLastError());
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::exit(0);
}

std::string localAppDataFolder(std::string* error) {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path);
  std::string folder = SUCCEEDED(hr) && path ? narrow(path) : "";
  CoTaskMemFree(path);
  if (folder.empty() && error) *error = "Windows gives no local application data folder (error " + std::to_string(hr) + ")";
  return folder;
}

void showFatalMessage(const std::string& text) {
  // Started from the desktop there is no standard error to read: the message shows in a box.
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE && GetFileType(err) != FILE_TYPE_UNKNOWN) return;
  MessageBoxW(nullptr, widen(text).c_str(), L"Vexmoor", MB_OK | MB_ICONERROR);
}

}  // namespace vexmoor::platform
