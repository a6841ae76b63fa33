// Before a run of tarnwick-cli: the load of other programs, measured with this program asleep,
// and --wait-idle's wait for it to fall.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sys/run_counters.h"

namespace tarnwick::cli {

// Other programs' share of all processors' time over one second, with this program asleep;
// nullopt when the counters cannot be read (or Ctrl-C came).
std::optional<double> measure_load_second();

// Where --wait-idle's figures come from: this machine's, or a test's.
struct LoadProbe {
  std::function<std::optional<double>()> load_second = measure_load_second;
  std::function<std::vector<ProcessCpu>()> processes = [] { return read_process_cpu(); };
};

// --wait-idle: measures the load second by second until other programs use less than
// kIdleLoadPercent, showing the busiest processes, for at most max_seconds; then runs anyway.
// Returns the last second's load, which is also the load before the run.
std::optional<double> wait_for_idle(int32_t max_seconds, const LoadProbe& probe = {});

}  // namespace tarnwick::cli
