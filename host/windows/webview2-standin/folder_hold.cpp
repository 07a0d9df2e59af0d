#include "folder_hold.hpp"

#include "stub_support.hpp"

#include <cstdio>

namespace standin {
namespace {

std::wstring holdFile(const std::wstring& folder) { return folder + L"\\standin-browser-process.json"; }

ULONGLONG nowMs() {
  FILETIME t{};
  GetSystemTimeAsFileTime(&t);
  return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
}

Json readHold(const std::wstring& folder) {
  FILE* f = _wfopen(holdFile(folder).c_str(), L"rb");
  if (!f) return nullptr;
  std::string text;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  const Json hold = Json::parse(text, nullptr, false);
  return hold.is_object() ? hold : Json(nullptr);
}

void writeHold(const std::wstring& folder, const Json& hold) {
  if (FILE* f = _wfopen(holdFile(folder).c_str(), L"wb")) {
    const std::string text = hold.dump();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

bool running(DWORD pid) {
  const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return false;
  DWORD code = 0;
  const bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return alive;
}

}  // namespace

bool holdUserDataFolder(const std::wstring& folder, std::string* why) {
  if (folder.empty()) return true;
  const Json hold = readHold(folder);
  const DWORD self = GetCurrentProcessId();
  if (hold.is_object() && hold.value("pid", 0u) != self) {
    const DWORD pid = hold.value("pid", 0u);
    // A browser process whose web view closed ends at its time, whether or not its program
    // still runs; one whose program ended without closing it (killed) is gone with it.
    const bool held = hold.contains("endsAtMs") && hold["endsAtMs"].is_number()
                          ? nowMs() < hold["endsAtMs"].get<ULONGLONG>()
                          : running(pid);
    if (held) {
      if (why) *why = "the user data folder is still in use by the browser process of process " + std::to_string(pid);
      return false;
    }
  }
  writeHold(folder, {{"pid", self}});
  return true;
}

void browserEndsIn(const std::wstring& folder, unsigned ms) {
  if (folder.empty()) return;
  const Json hold = readHold(folder);
  if (!hold.is_object() || hold.value("pid", 0u) != GetCurrentProcessId()) return;
  writeHold(folder, {{"pid", GetCurrentProcessId()}, {"endsAtMs", nowMs() + ms}});
}

void releaseUserDataFolder(const std::wstring& folder) {
  if (folder.empty()) return;
  const Json hold = readHold(folder);
  if (hold.is_object() && hold.value("pid", 0u) == GetCurrentProcessId()) DeleteFileW(holdFile(folder).c_str());
}

}  // namespace standin
