// What the Windows probe and sampler make of the answers of Windows' own queries, in plain
// functions that tests feed with made-up answers. The queries themselves live in
// system_info_windows.cpp and cpu_utilization_sources_windows.cpp.
#pragma once

#include <windows.h>
// windows.h first: dxgi.h needs its types.
#include <dxgi.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/proc_stat.h"
#include "sys/system_info.h"

namespace tarnwick {

// GetSystemTimes' three counters (100 ns units, kernel time including idle time).
SystemTimes system_times_from_filetimes(const FILETIME& idle, const FILETIME& kernel,
                                        const FILETIME& user);

// A performance-counter reading in seconds; 0 when the frequency is unknown (0).
double counter_seconds(int64_t ticks, int64_t frequency);

// The text shown for one cache: "N/A" for 0 bytes, else format_cache_size.
std::string cache_text(uint64_t bytes);

// The "~MHz" registry value as GHz.
double clock_ghz_from_mhz(uint32_t mhz);

// An adapter as DXGI describes it: the UTF-16 description (up to its first NUL) as UTF-8, cut
// to 127 bytes without splitting a character, and its dedicated video memory.
GpuAdapter adapter_from_description(const DXGI_ADAPTER_DESC& description);

// The bytes GetComputerNameA needs for the longest name: the programs' manifest makes UTF-8 the
// active code page, where each of the name's up to 15 UTF-16 units may take three bytes.
inline constexpr size_t kComputerNameBytes = MAX_COMPUTERNAME_LENGTH * 3 + 1;

// The text of a zero-filled GetComputerNameA buffer, up to its first NUL.
std::string computer_name_from_buffer(const std::array<char, kComputerNameBytes>& buffer);

}  // namespace tarnwick
