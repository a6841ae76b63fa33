/*
 * Turns the raw answers of Windows queries into the program's own values: 64-bit times, seconds,
 * GHz, cache texts, adapters and names. The functions keep no state and can be called in any
 * order. Zero or empty input has a defined result in each conversion.
 */
#include "sys/windows_probe.h"

#include <cstring>

namespace tarnwick {
namespace {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t filetime_value(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

}  // namespace

SystemTimes system_times_from_filetimes(const FILETIME& idle, const FILETIME& kernel,
                                        const FILETIME& user) {
  return SystemTimes{filetime_value(idle), filetime_value(kernel), filetime_value(user)};
}

double counter_seconds(int64_t ticks, int64_t frequency) {
  if (frequency == 0) return 0.0;
  return static_cast<double>(ticks) / static_cast<double>(frequency);
}

std::string cache_text(uint64_t bytes) {
  return bytes != 0 ? format_cache_size(bytes) : "N/A";
}

double clock_ghz_from_mhz(uint32_t mhz) {
  return mhz * 0.001;
}

GpuAdapter adapter_from_description(const DXGI_ADAPTER_DESC& description) {
  GpuAdapter adapter;
  adapter.dedicated_bytes = description.DedicatedVideoMemory;
  // The bound keeps the search inside the array when the description fills it without a
  // terminator.
  const size_t units = wcsnlen(description.Description, std::size(description.Description));
  if (units == 0) return adapter;
  // This first call just measures. The length is passed explicitly, so the count includes no
  // terminator and the string below fits exactly.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, description.Description,
                                        static_cast<int>(units), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return adapter;
  std::string name(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, description.Description, static_cast<int>(units), name.data(),
                      bytes, nullptr, nullptr);
  // 127 bytes at most, cut before a UTF-8 continuation byte so no character is split.
  constexpr size_t kMaxBytes = 127;
  if (name.size() > kMaxBytes) {
    // name[cut] is the first byte dropped. If a three-byte character fills bytes 126 to 128, byte
    // 127 is a continuation, so cut moves back to 126 and the whole character goes.
    size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  adapter.name = std::move(name);
  return adapter;
}

std::string computer_name_from_buffer(const std::array<char, kComputerNameBytes>& buffer) {
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

}  // namespace tarnwick
