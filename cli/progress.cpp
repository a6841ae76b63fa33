/*
 * Turns tile counts and elapsed seconds into text for a live bar or a plain line. The functions
 * print nothing and keep no state, so the caller decides where and how often the text appears. A
 * total of zero gives 0 % and an empty bar instead of a division by zero.
 */
#include "cli/progress.h"

#include <cmath>
#include <cstdio>

namespace tarnwick::cli {

namespace {

double percent(int32_t done, int32_t total) {
  return total > 0 ? 100.0 * done / total : 0.0;
}

}  // namespace

std::string format_duration(double seconds) {
  // Rounds before splitting into units, so 59.6 becomes 60 and prints as 1:00; negative values and
  // NaN count as 0.
  const long total = seconds > 0 ? std::lround(seconds) : 0;
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string format_progress_bar(int32_t done, int32_t total, double elapsed_seconds, int width) {
  // The product is 64-bit so that it cannot overflow. Division truncates, which keeps the bar
  // short of full until the last tile: 714 of 2040 at width 30 fills 10. `done` must not exceed
  // `total`, or the number of dots turns negative.
  const int filled = total > 0 ? static_cast<int>(static_cast<int64_t>(width) * done / total) : 0;
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
  char text[128];
  std::snprintf(text, sizeof text, " %*d/%d tiles %5.1f%%  elapsed %s",
                static_cast<int>(std::to_string(total).size()), done, total, percent(done, total),
                format_duration(elapsed_seconds).c_str());
  bar += text;
  if (done > 0 && done < total) {
    // Assumes the remaining tiles take as long as the finished ones on average: 62 s for 714 of
    // 2040 leaves 62 * 1326 / 714, about 115 s, shown as 1:55.
    bar += "  left " + format_duration(elapsed_seconds * (total - done) / done);
  }
  return bar;
}

std::string format_progress_line(const std::string& label, int32_t done, int32_t total,
                                 double elapsed_seconds) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: %d/%d tiles (%.1f%%), %.0f s elapsed", label.c_str(), done,
                total, percent(done, total), elapsed_seconds);
  return text;
}

}  // namespace tarnwick::cli
