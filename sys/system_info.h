// The one-time description of the machine: processor, memory, graphics adapter, OS, host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/cpuid.h"

namespace tarnwick {

struct SystemInfo {
  std::string cpu_name;         // processor brand name, leading spaces removed
  int32_t physical_cores = 0;   // physical processor cores
  int32_t logical_threads = 0;  // logical processors (hardware threads)
  double base_clock_ghz = 0.0;  // nominal processor clock, GHz
  std::string l1_cache;         // level-1 data cache, "<n> KB" / "<n> MB", or "N/A"
  std::string l2_cache;         // level-2 cache, same form
  std::string l3_cache;         // level-3 cache, same form
  std::string gpu_name;         // chosen graphics adapter, UTF-8
  uint64_t vram_mb = 0;         // its dedicated video memory, MiB
  uint64_t ram_total_mb = 0;    // installed physical memory, MiB
  std::string os_name;          // operating system: name, version and build
  std::string computer_name;    // host name, at most 15 characters
};

// Where the probe reads the machine from. A default-constructed value is the running system;
// tests point `root` at a fixture tree and replace the calls that have no file behind them.
// An empty function means "ask the running system".
struct ProbeSources {
  std::filesystem::path root = "/";  // prefix of /proc, /sys, /etc and /usr/share paths
  // The 48 bytes of CPUID brand text up to the first NUL; nullopt when the processor has no
  // brand-string leaves (no CPUID at all, or a processor too old).
  std::function<std::optional<std::string>()> cpu_brand;
  std::function<unsigned()> hardware_concurrency;  // logical processors, 0 when unknown
  std::function<std::string()> kernel_release;     // uname's release, empty when unknown
  std::function<std::string()> host_name;          // gethostname, empty when unknown
  CpuidQuery cpuid;                                // CPUID, for cache sizes when sysfs lists none
};

// Fills every field but gpu_name and vram_mb from this machine. Never fails: each source that
// cannot be read leaves its fallback value.
SystemInfo probe_system_info();
SystemInfo probe_system_info(const ProbeSources& sources);

// Completes gpu_name and vram_mb with the display adapter that has the most dedicated video
// memory, or, where no driver reports any, the first graphics adapter with 0 MB; virtual display
// devices never count (see choose_gpu_adapter_by_known_memory). Leaves them unchanged when no
// adapter qualifies.
void probe_gpu(SystemInfo& info);
void probe_gpu(SystemInfo& info, const std::filesystem::path& root);

// Byte count as shown for caches: "<n> MB" from 1 MiB on, else "<n> KB" (both rounded down).
std::string format_cache_size(uint64_t bytes);

// The brand text with its leading 0x20 characters removed; a text of spaces only (or an empty
// one) is returned unchanged. Tabs and trailing spaces stay.
std::string remove_leading_spaces(std::string text);

// The OS line: product, then " <version>" and " (Build <build>)" for the parts that are not
// empty. A build numbered 22000 or more turns the first "Windows 10" of the product into
// "Windows 11".
std::string compose_os_name(const std::string& product, const std::string& version,
                            const std::string& build);

// One display adapter as the system lists it.
struct GpuAdapter {
  std::string name;              // description, UTF-8
  uint64_t dedicated_bytes = 0;  // dedicated video memory, 0 when none or unknown
  bool virtual_display = false;  // a software or virtual display device, not graphics hardware
};

// Index of the adapter with the most dedicated memory (the first one on a tie); nullopt when
// none has any, so a software renderer is never chosen. For systems where every real adapter
// reports its memory.
std::optional<size_t> choose_gpu_adapter(const std::vector<GpuAdapter>& adapters);

// The same choice where many drivers report no dedicated memory (Linux): virtual display
// devices never count; among the rest the one with the most known memory wins (the first one
// on a tie), and when none reports any, the first of them. nullopt when only virtual display
// devices (or none at all) are listed.
std::optional<size_t> choose_gpu_adapter_by_known_memory(const std::vector<GpuAdapter>& adapters);

// Every display adapter listed under <root>/sys/class/drm, in card order, named from the PCI
// ID database at <root>/usr/share/misc/pci.ids or else by its driver.
std::vector<GpuAdapter> list_gpu_adapters(const std::filesystem::path& root);

}  // namespace tarnwick
