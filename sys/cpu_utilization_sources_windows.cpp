// The sampler on Windows: the performance counter and GetSystemTimes.
#include <windows.h>

#include "sys/cpu_utilization_monitor.h"
#include "sys/proc_stat.h"
#include "sys/windows_probe.h"

namespace tarnwick {
namespace {

double performance_counter_seconds() {
  // Fixed at boot: asked once.
  static const int64_t frequency = [] {
    LARGE_INTEGER value{};
    return QueryPerformanceFrequency(&value) ? value.QuadPart : int64_t{0};
  }();
  LARGE_INTEGER ticks{};
  QueryPerformanceCounter(&ticks);
  return counter_seconds(ticks.QuadPart, frequency);
}

}  // namespace

// Windows has no file behind the counters: the root is not used.
std::optional<SystemTimes> read_system_times(const char* /*root*/) {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  return system_times_from_filetimes(idle, kernel, user);
}

CpuUtilizationMonitor::CpuUtilizationMonitor()
    : CpuUtilizationMonitor(performance_counter_seconds, [] { return read_system_times(); }) {}

}  // namespace tarnwick
