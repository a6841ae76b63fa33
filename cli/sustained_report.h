// What the sustained mode of `tarnwick-cli run` measured and how it shows it: a line per run,
// the summary, their JSON, and the SVG picture of the score over time with the clock range.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench/sustained_run.h"

namespace tarnwick::cli {

// One finished run of the series.
struct SustainedRun {
  SeriesRun timing;                     // when it ended, its seconds and score
  bool clean = true;                    // its verdict
  std::string reasons;                  // the short reasons of a disturbed verdict, joined
  std::optional<double> clock_min_mhz;  // the busy processors' clocks while it ran
  std::optional<double> clock_max_mhz;
  std::optional<uint64_t> throttle_events;  // thermal-throttle events during it
};

struct SustainedSeries {
  std::string type;                      // "single" or "multi"
  std::string workload;                  // workload_name()
  int32_t duration_seconds = 0;          // asked for
  std::string machine;                   // the processor's name
  nlohmann::ordered_json machine_block;  // the machine block of the JSON (machine_json)
  std::string date;                      // when the series began
  std::string image_check;  // "every image verified (sha256 37efe117…)", or what went wrong
  std::vector<SustainedRun> runs;
};

// "run 7 at 1:23: score 5123 (23.4 s), clean, clock 2100-3400 MHz, 0 throttle events"
std::string format_sustained_run(int32_t number, const SustainedRun& run);
nlohmann::ordered_json sustained_run_json(int32_t number, const SustainedRun& run);

// The first- and last-minute throughput, the drop from the best, the final level and when the
// series settled.
std::string format_sustained_summary(const SustainedSeries& series);
nlohmann::ordered_json sustained_summary_json(const SustainedSeries& series);

// The score of each run over time (a polyline of class "score", one point per run), each run's
// clock range (a line of class "clock" where clocks were read), the settle time, and a caption
// with the machine, the date and the image check.
std::string sustained_svg(const SustainedSeries& series);

}  // namespace tarnwick::cli
