// The probe's text rules, the same on every platform.
#include "sys/system_info.h"

#include <charconv>

namespace tarnwick {

// Both divisions drop the remainder: 1572864 bytes (1.5 MiB) show as "1 MB", and 1048575 bytes,
// one short of a MiB, as "1023 KB".
std::string format_cache_size(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MB";
  return std::to_string(bytes >> 10) + " KB";
}

std::string remove_leading_spaces(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return text;  // empty or spaces only: left as it is
  text.erase(0, first);
  return text;
}

std::string compose_os_name(const std::string& product, const std::string& version,
                            const std::string& build) {
  std::string name = product;
  if (!build.empty()) {
    // Windows 11 still calls itself "Windows 10" in its product name; its builds start at 22000.
    uint64_t build_number = 0;
    // Digits are read up to the first other character, so a kernel release such as "6.8.0" counts
    // as 6. Text without leading digits leaves build_number at 0, and a number too large for 64
    // bits is above 22000 all the same.
    const auto [end, error] =
        std::from_chars(build.data(), build.data() + build.size(), build_number);
    const bool is_windows_11 =
        (error == std::errc() && build_number >= 22000) || error == std::errc::result_out_of_range;
    const size_t found = name.find("Windows 10");
    // The rest of the name stays: "Windows 10 Pro" with build 22631 becomes "Windows 11 Pro".
    if (is_windows_11 && found != std::string::npos) name.replace(found, 10, "Windows 11");
  }
  if (!version.empty()) name += " " + version;
  if (!build.empty()) name += " (Build " + build + ")";
  return name;
}

std::optional<size_t> choose_gpu_adapter(const std::vector<GpuAdapter>& adapters) {
  std::optional<size_t> chosen;
  uint64_t best_bytes = 0;
  for (size_t i = 0; i < adapters.size(); ++i) {
    // Starting from 0 with a strict comparison passes over adapters without memory and keeps the
    // earlier one on a tie.
    if (adapters[i].dedicated_bytes > best_bytes) {
      best_bytes = adapters[i].dedicated_bytes;
      chosen = i;
    }
  }
  return chosen;
}

std::optional<size_t> choose_gpu_adapter_by_known_memory(const std::vector<GpuAdapter>& adapters) {
  std::optional<size_t> chosen;
  for (size_t i = 0; i < adapters.size(); ++i) {
    if (adapters[i].virtual_display) continue;
    // The test for an empty choice comes first, so chosen is not dereferenced before it holds an
    // index.
    if (!chosen || adapters[i].dedicated_bytes > adapters[*chosen].dedicated_bytes) chosen = i;
  }
  return chosen;
}

}  // namespace tarnwick
