// Whether a run's score can be trusted: what was recorded while it ran, and the verdict drawn
// from it. Everything here is plain arithmetic on recorded values, so tests inject any clock or
// counter they like.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sys/proc_stat.h"
#include "sys/run_counters.h"

namespace tarnwick {

// When one tile was rendered, seconds since the start of the timed interval; negative when the
// tile was not rendered.
struct TileSpan {
  double start = -1.0;
  double finish = -1.0;
};

// What the engine records during a run, at no cost to the run itself.
struct RunRecording {
  double seconds = 0.0;                                // the timed interval
  int32_t threads = 0;                                 // worker threads
  std::vector<TileSpan> tiles;                         // by tile index
  std::optional<SystemTimes> times_start;              // all processors' counters at the start
  std::optional<SystemTimes> times_end;                // and at the end of the timed interval
  std::optional<double> engine_cpu_seconds;            // run and worker threads during the interval
  std::vector<std::vector<double>> clock_samples_mhz;  // about once a second: each CPU's clock
  std::optional<uint64_t> throttle_start;              // thermal-throttle events before the run
  std::optional<uint64_t> throttle_end;                // and after it
};

// Limits past which a run counts as disturbed.
struct QualityLimits {
  double other_load_percent = 5.0;          // other programs' share of all CPU time during the run
  double other_load_before_percent = 10.0;  // the same in the second before the run
  double drift_percent = 10.0;              // throughput change, last quarter against the first
  double spread_percent = 15.0;             // coefficient of variation of the slices' throughput
  double clock_range_percent = 10.0;        // (highest - lowest) / highest of the run's clocks
};

// One reason why a run is disturbed: a sentence, and a short form for a narrow line.
struct QualityReason {
  std::string text;        // "other programs used 23 % of the CPU during the run"
  std::string short_text;  // "other load 23 %"
};

// The verdict on one run and the figures behind it; nullopt where a figure was not measured.
struct RunQuality {
  bool clean = true;
  std::vector<QualityReason> reasons;  // empty when clean; the most telling first
  std::optional<double> other_load_percent;
  std::optional<double> other_load_before_percent;
  std::optional<double> drift_percent;   // negative: throughput fell
  std::optional<double> spread_percent;  // coefficient of variation of the slices
  std::vector<double> slice_throughput;  // work per second of each slice, 1 = the run's mean
  std::optional<double> clock_min_mhz;
  std::optional<double> clock_max_mhz;
  std::optional<uint64_t> throttle_events;

  const char* verdict() const { return clean ? "clean" : "disturbed"; }
};

// The number of equal time slices the throughput is computed over.
inline constexpr int kThroughputSlices = 20;

// Other programs' share of all processors' time between two readings, percent: everything busy
// minus own_cpu_seconds (the time of the threads being measured), at least 0.
std::optional<double> other_load_percent(const SystemTimes& before, const SystemTimes& after,
                                         double own_cpu_seconds);

// Work per second in each of `slices` equal slices of the run, relative to the run's mean. A
// tile's work is spread evenly over the time it was rendered, and each slice's work is divided
// by the time threads were rendering in it, so a slice at the end in which some threads have no
// tile left is not mistaken for a slow one. Empty when tile_work does not match the tiles, a
// tile was not rendered, or fewer than ten slices had tiles in progress.
std::vector<double> slice_throughput(std::span<const TileSpan> tiles,
                                     std::span<const uint32_t> tile_work, double seconds,
                                     int32_t slices = kThroughputSlices);

// The verdict on a run. tile_work is each tile's fixed share of the work (empty: unknown, and
// throughput is not judged); other_load_before is the share measured before the run, if any.
RunQuality judge_run(const RunRecording& recording, std::span<const uint32_t> tile_work,
                     std::optional<double> other_load_before,
                     const QualityLimits& limits = QualityLimits{});

// "clean (other load 2 %, throughput drift -3 %, spread 4 %)" or "disturbed: <every reason>".
std::string format_quality_line(const RunQuality& quality);

}  // namespace tarnwick
