// The sampler on Linux: the steady clock and /proc/stat.
#include <chrono>

#include "sys/cpu_utilization_monitor.h"

namespace tarnwick {
namespace {

double steady_seconds() {
  const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since_epoch).count();
}

std::optional<SystemTimes> read_this_machine() {
  return read_system_times();
}

}  // namespace

CpuUtilizationMonitor::CpuUtilizationMonitor()
    : CpuUtilizationMonitor(steady_seconds, read_this_machine) {}

}  // namespace tarnwick
