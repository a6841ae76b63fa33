// Counters that tell whether a benchmark run was disturbed: the CPU time of single threads, the
// processors' clocks, their thermal-throttle counts and the CPU time of every process. Each
// platform reads them in a file of its own; the parsers below are plain text rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sys/proc_stat.h"

namespace tarnwick {

// CPU time the calling thread has used, seconds; nullopt when the platform cannot tell.
std::optional<double> current_thread_cpu_seconds();

// CPU time used so far by a running thread of this process, seconds.
std::optional<double> thread_cpu_seconds(std::thread::native_handle_type thread);

// The current clock of each processor that reports one, MHz, in processor order; empty where
// the system exposes no clock (a virtual machine, or no cpufreq driver).
std::vector<double> read_cpu_clocks_mhz(const char* root = "/");

// Thermal-throttle events since boot, all processors together; nullopt where not exposed.
std::optional<uint64_t> read_throttle_events(const char* root = "/");

// CPU time of one process since it started.
struct ProcessCpu {
  int32_t pid = 0;
  std::string name;          // the short command name
  double cpu_seconds = 0.0;  // user and system time
};

// Every process of the machine; empty when the list cannot be read.
std::vector<ProcessCpu> read_process_cpu(const char* root = "/");

// Busy share of all processors' time between two readings, percent; nullopt when no time passed
// or the counters went backwards.
std::optional<double> busy_percent(const SystemTimes& before, const SystemTimes& after);

// One unsigned decimal number followed by nothing but white space (a sysfs counter file).
std::optional<uint64_t> parse_counter(std::string_view text);

// The "pid (name) state ..." line of a process's stat file: its pid, name and user + system
// time in clock ticks of ticks_per_second. nullopt for a malformed line.
std::optional<ProcessCpu> parse_process_stat(std::string_view text, uint64_t ticks_per_second);

}  // namespace tarnwick
