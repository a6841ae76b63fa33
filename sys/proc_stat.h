// System-wide CPU time counters, as the CPU utilisation sampler reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick {

// Cumulative CPU time of all processors since boot, in 100 ns units.
struct SystemTimes {
  uint64_t idle = 0;    // idle time
  uint64_t kernel = 0;  // kernel time, idle time included
  uint64_t user = 0;    // user time
};

// The aggregate "cpu" line of /proc/stat, whose counters are in clock ticks of
// ticks_per_second: idle = idle + iowait; kernel = system + irq + softirq + steal + idle;
// user = user + nice (guest time is already inside user). nullopt without that line or
// with fewer than the four counters every kernel writes.
std::optional<SystemTimes> parse_proc_stat(std::string_view text, uint64_t ticks_per_second);

// The counters of this machine from <root>/proc/stat; nullopt when unreadable. Reads into a
// fixed buffer, so it allocates no memory.
std::optional<SystemTimes> read_system_times(const char* root = "/");

}  // namespace tarnwick
