// The machine's busy share while no run is in progress, so that the share in the second before
// a run starts is known when the run starts. Read from the frame loop at most once a second,
// apart from the CPU utilisation sampler, whose behaviour and graph it leaves alone.
#pragma once

#include <functional>
#include <optional>

#include "sys/proc_stat.h"

namespace tarnwick {

struct IdleLoadWatch {
  static constexpr double kReadingSpacingSeconds = 1.0;  // least time between two readings
  static constexpr double kStaleSeconds = 2.5;           // an older reading says nothing about now

  using Clock = std::function<double()>;                            // monotonic time, seconds
  using TimesSource = std::function<std::optional<SystemTimes>()>;  // nullopt: read failed

  // Watches this machine: the steady clock and /proc/stat.
  IdleLoadWatch();
  IdleLoadWatch(Clock clock, TimesSource read_times);

  // Once per frame while no run is in progress: reads the counters when the last reading is
  // kReadingSpacingSeconds old or more.
  void observe();

  // The busy share of all processors between the last two readings, percent; nullopt before
  // two readings, after a failed one, or when the last reading is older than kStaleSeconds
  // (a run was in progress since).
  std::optional<double> busy_percent_now() const;

  Clock clock;
  TimesSource read_times;

 private:
  std::optional<SystemTimes> previous_;  // the reading before the last
  std::optional<SystemTimes> last_;      // the last reading
  double last_seconds_ = 0.0;            // clock at the last reading
  bool read_once_ = false;
};

}  // namespace tarnwick
