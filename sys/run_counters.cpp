/*
 * Turns raw readings into figures: a busy share from two snapshots of the processors' times, a
 * number from a counter file's text, and a process's name and CPU time from its stat line. The
 * functions share no state and open no files. Input that does not fit gives nullopt, not a partial
 * result.
 */
#include "sys/run_counters.h"

#include <charconv>

namespace tarnwick {

std::optional<double> busy_percent(const SystemTimes& before, const SystemTimes& after) {
  // Checked before subtracting, since a negative difference would wrap to a huge uint64_t.
  if (after.idle < before.idle || after.kernel < before.kernel || after.user < before.user) {
    return std::nullopt;
  }
  // Kernel time is taken to include idle time, so idle is not added: with kernel up 80, user up 20
  // and idle up 60, the total is 100 and 40 percent was busy.
  const uint64_t total = (after.kernel - before.kernel) + (after.user - before.user);
  const uint64_t idle = after.idle - before.idle;
  if (total == 0 || idle > total) return std::nullopt;
  return static_cast<double>(total - idle) / static_cast<double>(total) * 100.0;
}

std::optional<uint64_t> parse_counter(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  const std::string_view rest(end, static_cast<size_t>(text.data() + text.size() - end));
  // A closing newline passes, but "12 kB" is refused.
  if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  return value;
}

std::optional<ProcessCpu> parse_process_stat(std::string_view text, uint64_t ticks_per_second) {
  if (ticks_per_second == 0) return std::nullopt;
  // The name may itself hold spaces and parentheses: it ends at the last ')'.
  const size_t open = text.find(" (");
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcessCpu process;
  const auto [pid_end, pid_error] = std::from_chars(text.data(), text.data() + open, process.pid);
  if (pid_error != std::errc() || pid_end != text.data() + open) return std::nullopt;
  process.name = std::string(text.substr(open + 2, close - open - 2));

  // After the name: state (field 3), then numbers; utime and stime are fields 14 and 15.
  std::string_view rest = text.substr(close + 1);
  uint64_t utime = 0, stime = 0;
  for (int field = 3; field <= 15; ++field) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    // Only these two are parsed: the state is a letter and other fields may be negative, which
    // from_chars refuses for an unsigned value.
    if (field == 14 || field == 15) {
      uint64_t value = 0;
      const auto [ptr, error] = std::from_chars(word.data(), word.data() + word.size(), value);
      if (error != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
      (field == 14 ? utime : stime) = value;
    }
    rest.remove_prefix(end);
  }
  process.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(ticks_per_second);
  return process;
}

}  // namespace tarnwick
