// The map of every core: a small fixed workload run on each logical processor in turn, and the
// rules that read the scores. The rules are plain arithmetic on scores, so tests give any.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/workload.h"

namespace tarnwick {

// The workload of one run on one processor: the benchmark's scene at 240 x 135 pixels, 16
// samples per pixel, depth 50 (a quarter of the quick image), so a machine with many processors
// is mapped in minutes; its image is checked like the official one (Workload::core_map).
BenchmarkConfig core_map_config(int32_t threads);

// Runs per processor: the median of five holds when two of them are disturbed, and five runs
// measure the spread well enough to tell a real difference of a few percent from noise.
inline constexpr int32_t kCoreMapRepeats = 5;

// Below this, a difference between processors is not told apart from rounding and timer steps.
inline constexpr double kNoiseFloorPercent = 1.0;

// The middle value; the mean of the two middle ones for an even count; 0 for none.
double median_of(std::span<const double> values);

// Run-to-run noise of one processor's scores: half their range as a percent of their median
// (0 for fewer than two runs).
double noise_percent(std::span<const double> scores);

// What the runs on one processor measured.
struct ProcessorScores {
  int32_t processor = 0;       // its id
  std::vector<double> scores;  // one per run
};

// How one processor compares with the others.
struct ProcessorStanding {
  int32_t processor = 0;
  double median = 0.0;
  double relative = 0.0;              // median / the fastest processor's median
  double noise_percent = 0.0;         // its own
  double below_median_percent = 0.0;  // how far its median lies under the machine's median
  bool stands_out = false;            // slower than the machine's median by more than the noise
};

// The standing of each processor, in the order given. The machine's median is the median of
// the processors' medians; a processor stands out when its median lies below it by more than
// the larger of its own noise, the machine's typical noise (the median of all processors'
// noise) and kNoiseFloorPercent. Processors without scores are left out.
std::vector<ProcessorStanding> rank_processors(std::span<const ProcessorScores> processors);

}  // namespace tarnwick
