/*
 * Measures how busy other programs keep the machine and can hold a run back until that falls below
 * a limit. measure_load_second compares the system's counters before and after one second of
 * sleep; wait_for_idle repeats such a measurement through its probe, prints the load and the
 * busiest processes on stderr, and ends on a quiet second, at the time limit, on Ctrl-C or when no
 * load can be read.
 */
#include "cli/idle_wait.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/workload.h"
#include "cli/console.h"
#include "cli/run_statistics.h"
#include "sys/proc_stat.h"
#include "sys/run_counters.h"

namespace tarnwick::cli {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sleeps in short steps, so that Ctrl-C is seen; false when it was.
bool sleep_unless_interrupted(std::chrono::milliseconds duration) {
  // A steady clock, so setting the system time does not stretch or cut the sleep.
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!interrupt_requested() && std::chrono::steady_clock::now() < end) {
    // The last step is cut to what remains, so the sleep does not run up to 50 ms past its end.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), end - std::chrono::steady_clock::now()));
  }
  return !interrupt_requested();
}

}  // namespace

std::optional<double> measure_load_second() {
  const std::optional<SystemTimes> before = read_system_times();
  // The sleep stands first in the test, so the second passes even when the first reading failed.
  if (!sleep_unless_interrupted(std::chrono::seconds(1)) || !before) return std::nullopt;
  const std::optional<SystemTimes> after = read_system_times();
  return after ? busy_percent(*before, *after) : std::nullopt;
}

std::optional<double> wait_for_idle(int32_t max_seconds, const LoadProbe& probe) {
  const bool terminal = stderr_is_terminal();
  const auto start = std::chrono::steady_clock::now();
  // Equal to `start`, so without a terminal the first status line comes at once.
  auto next_line = start;
  bool waited = false;
  while (true) {
    // The process times are read on both sides of the load measurement, so the shares listed cover
    // the same stretch of time as the load.
    const std::vector<ProcessCpu> processes_before = probe.processes();
    const auto measured_at = std::chrono::steady_clock::now();
    const std::optional<double> load = probe.load_second();
    if (interrupt_requested() || !load) return load;
    if (*load < kIdleLoadPercent) {
      // Clears the status line, which on a terminal is rewritten in place and has no line end yet.
      if (waited && terminal) std::fprintf(stderr, "\r\x1b[K");
      if (waited) std::fprintf(stderr, "The machine is idle enough: starting the run.\n");
      return load;
    }
    const std::vector<ProcessCpu> processes_after = probe.processes();
    const std::vector<ProcessShare> top = top_processes(
        processes_before, processes_after, seconds_since(measured_at), multi_core_threads(), 5);
    const double elapsed = seconds_since(start);
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.0f %%", kIdleLoadPercent);
    const std::string status = "Waiting for other programs to use under " + std::string(limit) +
                               " of the CPU: " + format_busy(*load, top);
    if (terminal) {
      std::fprintf(stderr, "\r%s (%.0f/%d s)\x1b[K", status.c_str(), elapsed, max_seconds);
    } else if (std::chrono::steady_clock::now() >= next_line) {
      std::fprintf(stderr, "%s (%.0f/%d s)\n", status.c_str(), elapsed, max_seconds);
      // Counted from the planned time and not from now, so the lines keep to a ten-second rhythm
      // although a pass takes about a second.
      next_line += std::chrono::seconds(10);
    }
    waited = true;
    // Tested after a measurement, so a limit of 0 still measures once and returns a load.
    if (elapsed >= max_seconds) {
      std::fprintf(stderr, "%sStill busy after %d s: running anyway; the verdict will say so.\n",
                   terminal ? "\n" : "", max_seconds);
      return load;
    }
  }
}

}  // namespace tarnwick::cli
