/*
 * Turns the opening "cpu" line of /proc/stat into idle, kernel and user times, working only on the
 * text and tick rate it is given.
 */
#include "sys/proc_stat.h"

#include <charconv>

namespace tarnwick {

std::optional<SystemTimes> parse_proc_stat(std::string_view text, uint64_t ticks_per_second) {
  // The space in the prefix rejects per-processor lines such as "cpu0", and a zero rate would
  // divide by zero in to_units.
  if (!text.starts_with("cpu ") || ticks_per_second == 0) return std::nullopt;
  text.remove_prefix(4);
  text = text.substr(0, text.find('\n'));

  // user nice system idle iowait irq softirq steal guest guest_nice; older kernels stop early.
  uint64_t ticks[8] = {};
  int count = 0;
  while (count < 8) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ticks[count]);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    ++count;
  }
  if (count < 4) return std::nullopt;

  const auto [user, nice, system, idle, iowait, irq, softirq, steal] = ticks;
  const auto to_units = [ticks_per_second](uint64_t count) {
    constexpr uint64_t kUnitsPerSecond = 10'000'000;  // 100 ns units
    // Whole seconds and the rest are scaled apart, so a large count is not multiplied before it is
    // divided. At 100 ticks a second, 250 ticks give 20,000,000 + 5,000,000 = 25,000,000 units.
    return count / ticks_per_second * kUnitsPerSecond +
           count % ticks_per_second * kUnitsPerSecond / ticks_per_second;
  };
  SystemTimes times;
  times.idle = to_units(idle + iowait);
  times.kernel = to_units(system + irq + softirq + steal) + times.idle;
  times.user = to_units(user + nice);
  return times;
}

}  // namespace tarnwick
