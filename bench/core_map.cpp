/*
 * Turns the benchmark scores of single processors into a comparison with the rest of the machine.
 * rank_processors first reduces each processor's scores to a median and a noise figure, then makes
 * a second pass, because the fastest median, the machine's median and the typical noise are known
 * only after the first. The functions share no state.
 */
#include "bench/core_map.h"

#include <algorithm>

namespace tarnwick {

BenchmarkConfig core_map_config(int32_t threads) {
  return reduced_config(240, 135, 16, std::max(threads, 1));
}

double median_of(std::span<const double> values) {
  if (values.empty()) return 0.0;
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  const size_t middle = sorted.size() / 2;
  // Scores 4, 1, 3, 2 sort to 1, 2, 3, 4 and give (2 + 3) / 2 = 2.5.
  return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

double noise_percent(std::span<const double> scores) {
  const double median = median_of(scores);
  if (scores.size() < 2 || median <= 0.0) return 0.0;
  const auto [low, high] = std::minmax_element(scores.begin(), scores.end());
  // Scores 98, 100 and 104 give (104 - 98) / 2 / 100 * 100 = 3 percent.
  return (*high - *low) / 2.0 / median * 100.0;
}

std::vector<ProcessorStanding> rank_processors(std::span<const ProcessorScores> processors) {
  std::vector<ProcessorStanding> standings;
  std::vector<double> medians, noises;
  for (const ProcessorScores& processor : processors) {
    if (processor.scores.empty()) continue;
    ProcessorStanding standing;
    standing.processor = processor.processor;
    standing.median = median_of(processor.scores);
    standing.noise_percent = noise_percent(processor.scores);
    medians.push_back(standing.median);
    noises.push_back(standing.noise_percent);
    standings.push_back(standing);
  }
  if (standings.empty()) return standings;
  const double fastest = *std::max_element(medians.begin(), medians.end());
  const double machine_median = median_of(medians);
  const double typical_noise = median_of(noises);
  for (ProcessorStanding& standing : standings) {
    standing.relative = fastest > 0.0 ? standing.median / fastest : 0.0;
    standing.below_median_percent =
        machine_median > 0.0 ? (machine_median - standing.median) / machine_median * 100.0 : 0.0;
    // Five percent below with own noise 2 and typical noise 1.5, the limit is 2 and the processor
    // stands out; one above the median has a negative distance and cannot.
    const double limit = std::max({standing.noise_percent, typical_noise, kNoiseFloorPercent});
    standing.stands_out = standing.below_median_percent > limit;
  }
  return standings;
}

}  // namespace tarnwick
