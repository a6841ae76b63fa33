/*
 * Condenses a series of runs into its throughput in the first and last minute, its best score, the
 * drop from it and the run from which the scores had settled. summarize_series takes the median of
 * the last three scores as the final level and the scatter of the last five, with a lower bound,
 * as the noise. settle_run needs both, as the centre and the width of its band.
 */
#include "bench/sustained_run.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/core_map.h"

namespace tarnwick {
namespace {

constexpr double kMinute = 60.0;
constexpr size_t kNoiseRuns = 5;

// The median of a score and up to two before it, so the first score stands alone.
double rolling_median(std::span<const double> scores, size_t i) {
  const size_t first = i >= 2 ? i - 2 : 0;
  return median_of(scores.subspan(first, i - first + 1));
}

// 120000 * runs / their seconds over the runs whose end lies in [from, to].
std::optional<double> throughput(std::span<const SeriesRun> runs, double from, double to) {
  double seconds = 0.0;
  int32_t count = 0;
  for (const SeriesRun& run : runs) {
    // A run counts whole by its end, even if it began before the window. Three runs of 12 s each
    // give 120000 * 3 / 36 = 10000.
    if (run.end_seconds < from || run.end_seconds > to) continue;
    seconds += run.seconds;
    ++count;
  }
  if (count == 0 || seconds <= 0.0) return std::nullopt;
  return 120000.0 * count / seconds;
}

}  // namespace

std::optional<int32_t> settle_run(std::span<const double> scores, double final_level,
                                  double noise_percent) {
  if (scores.size() < 3) return std::nullopt;
  const double tolerance = std::abs(final_level) * noise_percent / 100.0;
  // Walk back from the last run while the rolling median stays within the band. The last one
  // is the final level's own median, so a band that holds only there says nothing: the series
  // is still moving.
  size_t settled = scores.size();
  for (size_t i = scores.size(); i-- > 0;) {
    if (std::abs(rolling_median(scores, i) - final_level) > tolerance) break;
    settled = i;
  }
  // With 8 scores and the band first held at index 4, runs 5 to 8 are the settled ones and the
  // result is 5, counted from 1.
  if (scores.size() - settled < static_cast<size_t>(kSettledRuns)) return std::nullopt;
  return static_cast<int32_t>(settled + 1);
}

double scatter_percent(std::span<const double> scores) {
  const size_t n = scores.size();
  if (n < 2) return 0.0;
  double mean_x = 0.0, mean_y = 0.0;
  for (size_t i = 0; i < n; ++i) {
    mean_x += static_cast<double>(i);
    mean_y += scores[i];
  }
  mean_x /= static_cast<double>(n);
  mean_y /= static_cast<double>(n);
  double covariance = 0.0, variance = 0.0;
  for (size_t i = 0; i < n; ++i) {
    covariance += (static_cast<double>(i) - mean_x) * (scores[i] - mean_y);
    variance += (static_cast<double>(i) - mean_x) * (static_cast<double>(i) - mean_x);
  }
  // At least two distinct positions go in, so the variance is above zero. Measuring from the
  // fitted line keeps a steady drift from counting as noise.
  const double slope = covariance / variance;
  double low = 0.0, high = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double residual = scores[i] - (mean_y + slope * (static_cast<double>(i) - mean_x));
    low = std::min(low, residual);
    high = std::max(high, residual);
  }
  const double median = median_of(scores);
  // Scores of 100, 110 and 100 have a flat line and residuals 10 apart; half of that over the
  // median of 100 gives 5 %.
  return median > 0.0 ? (high - low) / 2.0 / median * 100.0 : 0.0;
}

SeriesSummary summarize_series(std::span<const SeriesRun> runs) {
  SeriesSummary summary;
  if (runs.empty()) return summary;
  std::vector<double> scores;
  for (const SeriesRun& run : runs) scores.push_back(run.score);
  const double end = runs.back().end_seconds;
  // If no run ended within the first minute, the first run alone stands for it; the tiny minimum
  // prevents a division by zero.
  summary.first_minute =
      throughput(runs, 0.0, kMinute).value_or(120000.0 / std::max(runs.front().seconds, 1e-9));
  summary.last_minute =
      throughput(runs, end - kMinute, end).value_or(120000.0 / std::max(runs.back().seconds, 1e-9));
  summary.best = *std::max_element(scores.begin(), scores.end());
  summary.drop_from_best_percent =
      summary.best > 0.0 ? (summary.best - summary.last_minute) / summary.best * 100.0 : 0.0;
  const std::span<const double> all(scores);
  summary.final_level = median_of(all.last(std::min<size_t>(3, all.size())));
  summary.noise_percent =
      std::max(scatter_percent(all.last(std::min(kNoiseRuns, all.size()))), kNoiseFloorPercent);
  summary.settle_run = settle_run(all, summary.final_level, summary.noise_percent);
  // The run number counts from 1, hence the - 1.
  if (summary.settle_run) summary.settle_seconds = runs[*summary.settle_run - 1].end_seconds;
  return summary;
}

}  // namespace tarnwick
