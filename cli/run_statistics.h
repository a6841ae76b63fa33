// What `tarnwick-cli run` reports around runs: the statistics of repeated runs, the quality
// object of --json, and what keeps the machine busy while --wait-idle waits.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "bench/run_quality.h"
#include "sys/run_counters.h"

namespace tarnwick::cli {

// Other programs' share of the CPU under which --wait-idle starts a run, percent. The same
// limit the verdict applies to the second before a run.
inline constexpr double kIdleLoadPercent = QualityLimits{}.other_load_before_percent;

struct ScoreStatistics {
  int32_t runs = 0;
  double median = 0.0;
  double min = 0.0;
  double max = 0.0;
  double cv_percent = 0.0;  // sample standard deviation / mean; 0 for fewer than two runs
};

ScoreStatistics score_statistics(std::span<const int32_t> scores);

// "median 15234, min 13280, max 18781, CV 12.3 %"; "no runs" for none.
std::string format_statistics(const ScoreStatistics& statistics);

// {"runs":5,"median":15234,"min":13280,"max":18781,"cv_percent":12.3}; the figures are null
// when there were no runs.
nlohmann::ordered_json statistics_json(const ScoreStatistics& statistics);

// The "quality" object of a run's JSON line: verdict, reasons and every figure, null where a
// figure was not measured.
nlohmann::ordered_json quality_json(const RunQuality& quality);

// One process's share of all processors' time between two readings of the process list.
struct ProcessShare {
  std::string name;
  double percent = 0.0;
};

// The `count` processes that used the most CPU between the two lists, busiest first; processes
// that started in between count from zero.
std::vector<ProcessShare> top_processes(std::span<const ProcessCpu> before,
                                        std::span<const ProcessCpu> after, double seconds,
                                        int32_t cpu_count, size_t count);

// "other programs use 43 % of the CPU (cc1plus 31 %, ld 9 %, make 2 %)"
std::string format_busy(double other_percent, std::span<const ProcessShare> top);

}  // namespace tarnwick::cli
