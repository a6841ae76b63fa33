// System-wide CPU utilisation during a run, sampled from the frame loop about twice a second.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "sys/proc_stat.h"

namespace tarnwick {

struct CpuUtilizationMonitor {
  static constexpr int32_t kRingSize = 300;             // values kept for the graph
  static constexpr double kSampleSpacingSeconds = 0.5;  // least time between two samples
  static constexpr float kNewWeight = 0.15f;            // weight of a new value in the graph
  static constexpr float kOldWeight = 0.85f;            // weight of the smoothed value so far

  using Clock = std::function<double()>;                            // monotonic time, seconds
  using TimesSource = std::function<std::optional<SystemTimes>()>;  // nullopt: read failed

  // Samples this machine: its monotonic clock and system-wide CPU times.
  CpuUtilizationMonitor();
  CpuUtilizationMonitor(Clock clock, TimesSource read_times);

  std::array<float, kRingSize> ring_values{};  // smoothed utilisation, percent, a ring
  int32_t ring_head = 0;                       // slot the next value is written to
  int32_t ring_count = 0;                      // valid values, 0 to kRingSize
  bool sampling = false;                       // a run is being monitored
  bool awaiting_baseline = true;               // the next sample only records the counters
  float smoothed_percent = 0.0f;               // exponentially smoothed utilisation, percent
  uint64_t prev_idle_time = 0;                 // idle time at the previous sample, 100 ns
  uint64_t prev_kernel_time = 0;               // kernel time (idle included), 100 ns
  uint64_t prev_user_time = 0;                 // user time, 100 ns
  double last_sample_seconds = 0.0;            // clock at the previous sample, seconds
  double percent_sum = 0.0;                    // clamped raw values of the monitored period
  int32_t percent_count = 0;                   // number of values in percent_sum

  // One step per frame, given the engine's running flag: starts a monitored period when a run
  // is first seen, ends it when the run has stopped, and in between takes a sample at the first
  // frame at least kSampleSpacingSeconds after the previous one.
  void sample_cpu(bool running);

  // The average utilisation of the monitored period, percent; 0 before its first value.
  double average_percent() const;

  Clock clock;
  TimesSource read_times;
};

}  // namespace tarnwick
