// The run counters on Windows: thread and process times from the kernel. Windows exposes no
// per-processor clock or thermal-throttle count to a normal program, so those are not measured.
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <pthread.h>
#include <tlhelp32.h>

#include "sys/run_counters.h"

namespace tarnwick {
namespace {

// FILETIME durations count 100 ns.
double filetime_seconds(const FILETIME& time) {
  const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<double>(ticks) * 1e-7;
}

std::optional<double> thread_handle_cpu_seconds(HANDLE thread) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return std::nullopt;
  return filetime_seconds(kernel) + filetime_seconds(user);
}

// The file name of an executable path, as the process list shows it.
std::string exe_name(const char* path) {
  const std::string name = path;
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::optional<double> current_thread_cpu_seconds() {
  return thread_handle_cpu_seconds(GetCurrentThread());
}

std::optional<double> thread_cpu_seconds(std::thread::native_handle_type thread) {
  // std::thread runs on winpthreads here; its handle is a Win32 thread handle underneath.
  HANDLE handle = static_cast<HANDLE>(pthread_gethandle(thread));
  if (handle == nullptr) return std::nullopt;
  return thread_handle_cpu_seconds(handle);
}

std::vector<double> read_cpu_clocks_mhz(const char* /*root*/) {
  return {};
}

std::optional<uint64_t> read_throttle_events(const char* /*root*/) {
  return std::nullopt;
}

std::vector<ProcessCpu> read_process_cpu(const char* /*root*/) {
  std::vector<ProcessCpu> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    // Processes of other users or protected ones cannot be opened: they are left out.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
      processes.push_back({static_cast<int32_t>(entry.th32ProcessID), exe_name(entry.szExeFile),
                           filetime_seconds(kernel) + filetime_seconds(user)});
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return processes;
}

}  // namespace tarnwick
