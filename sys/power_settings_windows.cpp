// The power settings of a Windows machine: the active power plan and its power-mode overlay
// (powrprof.dll), the power status, and the process's power throttling. The calls that older
// systems or Wine lack are looked up at run time, so the programs start without them and the
// verdict says what could not be known.
#include <windows.h>

#include <cstdio>

#include "sys/power_settings.h"

namespace tarnwick {

namespace {

using GetActiveScheme = DWORD(WINAPI*)(HKEY, GUID**);
using GetEffectiveOverlayScheme = DWORD(WINAPI*)(GUID*);
using GetProcessInformationCall = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);

std::string guid_text(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

// powrprof.dll from the system folder only, loaded once and kept; nullptr where it is missing.
HMODULE power_library() {
  static const HMODULE library =
      LoadLibraryExW(L"powrprof.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return library;
}

template <typename Function>
Function find_call(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

std::optional<std::string> active_scheme() {
  const auto get = find_call<GetActiveScheme>(power_library(), "PowerGetActiveScheme");
  GUID* scheme = nullptr;
  if (get == nullptr || get(nullptr, &scheme) != ERROR_SUCCESS || scheme == nullptr) {
    return std::nullopt;
  }
  const std::string text = guid_text(*scheme);
  LocalFree(scheme);
  return text;
}

std::optional<std::string> effective_overlay() {
  const auto get =
      find_call<GetEffectiveOverlayScheme>(power_library(), "PowerGetEffectiveOverlayScheme");
  GUID overlay{};
  if (get == nullptr || get(&overlay) != ERROR_SUCCESS) return std::nullopt;
  return guid_text(overlay);
}

std::optional<WindowsPowerStatus> power_status() {
  SYSTEM_POWER_STATUS status{};
  if (!GetSystemPowerStatus(&status)) return std::nullopt;
  // SystemStatusFlag, which these headers still call Reserved1.
  return WindowsPowerStatus{status.ACLineStatus, status.BatteryFlag, status.Reserved1};
}

}  // namespace

std::optional<ProcessThrottling> read_process_throttling() {
  static const auto get = find_call<GetProcessInformationCall>(GetModuleHandleW(L"kernel32.dll"),
                                                               "GetProcessInformation");
  if (get == nullptr) return std::nullopt;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  if (!get(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state)) return std::nullopt;
  return ProcessThrottling{state.ControlMask, state.StateMask};
}

PowerSettings read_power_settings(const std::filesystem::path&) {
  return windows_power_settings(active_scheme(), effective_overlay(), power_status(),
                                read_process_throttling());
}

}  // namespace tarnwick
