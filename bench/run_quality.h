// Whether a run's score can be trusted: what was recorded while it ran, and the verdict drawn
// from it. Everything here is plain arithmetic on recorded values, so tests inject any clock or
// counter they like.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/platform.h"
#include "sys/power_settings.h"
#include "sys/proc_stat.h"
#include "sys/run_counters.h"
#include "sys/run_power.h"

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
  std::vector<WorkerPlacement> placement;              // where each worker ran, read back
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

// What surrounded a run, weighed with what was recorded while it ran.
struct RunConditions {
  std::optional<double> load_before;  // other programs' share of the CPU in the second before it
  std::vector<PowerSettings> power_settings;  // as read at its start and at its end
  std::vector<PowerAnswer> power_answers;     // what the system answered the run's requests
};

// The verdict on one run and the figures behind it; nullopt where a figure was not measured.
struct RunQuality {
  bool clean = true;
  std::vector<QualityReason> reasons;  // empty when clean; the most telling first
  // What the run could not have or know (sleep not held off, a power plan Windows did not
  // name): said with the verdict, never a reason by itself.
  std::vector<QualityReason> notes;
  std::optional<double> other_load_percent;
  std::optional<double> other_load_before_percent;
  std::optional<double> drift_percent;   // negative: throughput fell
  std::optional<double> spread_percent;  // coefficient of variation of the slices
  std::vector<double> slice_throughput;  // work per second of each slice, 1 = the run's mean
  std::optional<double> clock_min_mhz;
  std::optional<double> clock_max_mhz;
  std::optional<uint64_t> throttle_events;
  // Where the workers ran: the processor groups, how many processors of them they could run on,
  // and how many workers the system refused to place; nullopt where nothing was read back.
  std::vector<int32_t> placement_groups;
  std::optional<uint32_t> placement_processors;
  int32_t placement_refused = 0;
  std::optional<PowerSettings> power_settings;  // as read at the start of the run
  std::vector<PowerAnswer> power_answers;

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
// throughput is not judged). Besides the recorded figures, a run is disturbed when the system
// refused to place a worker, when its workers had fewer processors than there were workers,
// and when a power setting held the processor below its best (judge_power_settings; the
// Efficiency mode of Windows when the run could not leave it). A power request not held and
// what Windows could not say are notes.
RunQuality judge_run(const RunRecording& recording, std::span<const uint32_t> tile_work,
                     const RunConditions& conditions,
                     const QualityLimits& limits = QualityLimits{});
// The same with nothing known around the run but the load before it.
RunQuality judge_run(const RunRecording& recording, std::span<const uint32_t> tile_work,
                     std::optional<double> other_load_before,
                     const QualityLimits& limits = QualityLimits{});

// "clean (other load 2 %, throughput drift -3 %, spread 4 %)" or "disturbed: <every reason>",
// then the notes: "; sleep not held off: no login manager on the system bus".
std::string format_quality_line(const RunQuality& quality);

}  // namespace tarnwick
