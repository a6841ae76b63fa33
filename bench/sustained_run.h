// What back-to-back runs over a long time show: the throughput of the first and the last minute,
// the drop from the best run, and when the machine settled at its lasting speed. Plain
// arithmetic on the finished runs, so tests give any series.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick {

// One finished run of the series.
struct SeriesRun {
  double end_seconds = 0.0;  // when it finished, seconds since the series began
  double seconds = 0.0;      // its own timed interval
  double score = 0.0;        // 120000 / seconds
};

// The figures of a series. Throughputs are in score units: 120000 times the runs finished in a
// window over the seconds they took, the score of their average run.
struct SeriesSummary {
  double first_minute = 0.0;  // runs that finished in the first 60 s (at least the first run)
  double last_minute = 0.0;   // runs that finished in the last 60 s (at least the last run)
  double best = 0.0;          // the best run's score
  double drop_from_best_percent = 0.0;  // (best - last_minute) / best
  double final_level = 0.0;             // median of the last three runs' scores
  // Half the range of the last five runs about their least-squares line, as a percent of their
  // median, at least 1 %: the runs' scatter, which a steady fall or rise does not widen.
  double noise_percent = 0.0;
  // The run (from 1) from which the rolling median of three scores stays within the final level
  // plus or minus the noise, and when it finished; nullopt when the series has not settled.
  std::optional<int32_t> settle_run;
  std::optional<double> settle_seconds;
};

// The runs that show a settle: the last kSettledRuns rolling medians must lie in the band.
inline constexpr int32_t kSettledRuns = 3;

// Rolling median of three: for run i the median of runs i-2, i-1 and i (for the first two runs,
// of the runs so far). The first run from which every rolling median is within
// final_level * (1 +- noise_percent / 100), counted from 1, when at least kSettledRuns of them
// are; nullopt otherwise (a series still falling or rising, or fewer than three runs).
std::optional<int32_t> settle_run(std::span<const double> scores, double final_level,
                                  double noise_percent);

// Half the range of `scores` about their least-squares line over the run number, as a percent
// of their median; 0 for fewer than two.
double scatter_percent(std::span<const double> scores);

// The summary of a series in finishing order; all zeros for no runs.
SeriesSummary summarize_series(std::span<const SeriesRun> runs);

}  // namespace tarnwick
