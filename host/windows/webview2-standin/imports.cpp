#include "imports.hpp"

#include "stub_support.hpp"

#include <cstring>

namespace standin {
namespace {

using AllowFn = BOOL(WINAPI*)(DWORD);
AllowFn realAllowSetForegroundWindow = nullptr;

BOOL WINAPI recordedAllowSetForegroundWindow(DWORD processId) {
  record({{"call", "AllowSetForegroundWindow"}, {"dwProcessId", processId}});
  return realAllowSetForegroundWindow ? realAllowSetForegroundWindow(processId) : FALSE;
}

// Points the program's import address table entry for `dll`!`name` at `replacement`.
void redirect(const char* dll, const char* name, void* replacement, void** original) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!directory.VirtualAddress) return;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk
                                                                                         : entry->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) return;
      *original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return;
    }
  }
}

}  // namespace

void recordProgramImports() {
  static bool done = false;
  if (done) return;
  done = true;
  redirect("user32.dll", "AllowSetForegroundWindow", reinterpret_cast<void*>(&recordedAllowSetForegroundWindow),
           reinterpret_cast<void**>(&realAllowSetForegroundWindow));
}

}  // namespace standin
