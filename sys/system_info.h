// The one-time description of the machine: processor, memory, graphics adapter, OS, host.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

struct SystemInfo {
  std::string cpu_name;          // processor brand name, leading spaces removed
  int32_t physical_cores = 0;    // physical processor cores
  int32_t logical_threads = 0;   // logical processors (hardware threads)
  double base_clock_ghz = 0.0;   // nominal processor clock, GHz
  std::string l1_cache;          // level-1 data cache, "<n> KB" / "<n> MB", or "N/A"
  std::string l2_cache;          // level-2 cache, same form
  std::string l3_cache;          // level-3 cache, same form
  std::string gpu_name;          // chosen graphics adapter, UTF-8
  uint64_t vram_mb = 0;          // its dedicated video memory, MiB
  uint64_t ram_total_mb = 0;     // installed physical memory, MiB
  std::string os_name;           // operating system: name, version and build
  std::string computer_name;     // host name, at most 15 characters
};

// Fills every field but gpu_name and vram_mb from this machine. Never fails: each source that
// cannot be read leaves its fallback value.
SystemInfo probe_system_info();

// Completes gpu_name and vram_mb with the display adapter that has the most dedicated video
// memory; leaves them unchanged when no adapter qualifies.
void probe_gpu(SystemInfo& info);

// Byte count as shown for caches: "<n> MB" from 1 MiB on, else "<n> KB" (both rounded down).
std::string format_cache_size(uint64_t bytes);

}  // namespace tarnwick
