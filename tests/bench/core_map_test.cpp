#include "bench/core_map.h"

#include <gtest/gtest.h>

#include "bench/sustained_run.h"

namespace tarnwick {
namespace {

TEST(CoreMap, MedianAndNoise) {
  const struct {
    std::vector<double> scores;
    double median;
    double noise;
  } cases[] = {
      {{}, 0.0, 0.0},
      {{100}, 100.0, 0.0},
      {{90, 110}, 100.0, 10.0},
      {{100, 104, 96, 250, 100}, 100.0, 77.0},  // one wild run widens the noise, not the median
      {{200, 200, 200}, 200.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(median_of(c.scores), c.median);
    EXPECT_DOUBLE_EQ(noise_percent(c.scores), c.noise);
  }
}

// Which processors stand out, for made-up scores of each processor.
TEST(CoreMap, NamesProcessorsSlowerThanTheMedianByMoreThanTheNoise) {
  const struct {
    const char* name;
    std::vector<ProcessorScores> processors;
    std::vector<int32_t> stand_out;
  } cases[] = {
      {"all alike", {{0, {100, 101, 99}}, {1, {100, 100, 101}}, {2, {99, 100, 100}}}, {}},
      {"one slow core, quiet runs",
       {{0, {100, 101, 99}}, {1, {100, 100, 101}}, {2, {90, 91, 90}}, {3, {100, 99, 100}}},
       {2}},
      // 5 % slower, but its own runs spread by 6 %: not told apart from noise.
      {"slow but noisy", {{0, {100, 100, 100}}, {1, {100, 100, 100}}, {2, {89, 95, 101}}}, {}},
      // The machine's typical noise (4 %) hides a 3 % difference even on a quiet processor.
      {"noisy machine", {{0, {96, 100, 104}}, {1, {96, 100, 104}}, {2, {97, 97, 97}}}, {}},
      // Below the 1 % floor nothing stands out, even with no measured noise.
      {"within the floor", {{0, {1000}}, {1, {1000}}, {2, {992}}}, {}},
      {"hybrid: the efficiency half is slower than the median",
       {{0, {100}}, {1, {100}}, {2, {100}}, {3, {60}}, {4, {60}}},
       {3, 4}},
      {"faster processors never stand out", {{0, {100}}, {1, {100}}, {2, {130}}}, {}},
      {"unmeasured processors are left out", {{0, {}}, {1, {100}}, {2, {80}}, {3, {100}}}, {2}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> stand_out;
    for (const ProcessorStanding& standing : rank_processors(c.processors)) {
      if (standing.stands_out) stand_out.push_back(standing.processor);
    }
    EXPECT_EQ(stand_out, c.stand_out) << c.name;
  }

  const std::vector<ProcessorScores> two = {{4, {50, 50}}, {7, {100, 104}}};
  const std::vector<ProcessorStanding> standings = rank_processors(two);
  ASSERT_EQ(standings.size(), 2u);
  EXPECT_EQ(standings[0].processor, 4);
  EXPECT_DOUBLE_EQ(standings[0].relative, 50.0 / 102.0);
  EXPECT_DOUBLE_EQ(standings[1].relative, 1.0);
  EXPECT_NEAR(standings[0].below_median_percent, 26.0 / 76.0 * 100.0, 1e-9);
}

TEST(SustainedRun, SettleRunOfARollingMedianOfThree) {
  const struct {
    const char* name;
    std::vector<double> scores;
    double level, noise;
    std::optional<int32_t> settle;
  } cases[] = {
      {"too few runs", {100, 100}, 100, 1, std::nullopt},
      {"steady from the start", {100, 100, 100, 100}, 100, 1, 1},
      // A laptop that holds its boost for four runs, then drops by 15 %: the rolling median
      // follows one run after the drop.
      {"planted drop", {100, 101, 100, 99, 85, 85, 86, 85, 85}, 85, 2, 6},
      {"one slow run is no drop", {100, 100, 80, 100, 100, 100}, 100, 1, 1},
      {"slides down, then holds", {120, 115, 110, 105, 100, 100, 100, 100}, 100, 1, 6},
      // Only the last rolling median is at the final level, which is made of it: no settle.
      {"still falling at the end", {100, 95, 90, 85, 80}, 85, 1, std::nullopt},
      {"falls, then two runs level", {100, 95, 90, 85, 85, 85}, 85, 1, std::nullopt},
      {"falls, then three runs level", {100, 95, 90, 85, 85, 85, 85}, 85, 1, 5},
      // Scores that wander within the noise band settle as soon as the medians stay in it.
      {"noisy but flat", {100, 104, 97, 103, 98, 102, 99}, 99, 4, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(settle_run(c.scores, c.level, c.noise), c.settle) << c.name;
}

// The noise is the scatter about the last runs' trend, so a steady fall does not widen the band
// until it seems to hold: a series that loses 2 % a run never settles, one that scatters about a
// level does.
TEST(SustainedRun, ASeriesStillFallingIsNotSettled) {
  const struct {
    const char* name;
    std::vector<double> scores;
    double noise;  // percent, before the 1 % floor
    bool settled;
  } cases[] = {
      {"falling 2 % a run", {100, 98, 96, 94, 92, 90, 88, 86, 84, 82, 80, 78}, 0.0, false},
      {"flat", {90, 90, 90, 90, 90, 90}, 0.0, true},
      {"noisy about a level", {100, 96, 103, 98, 101, 97, 102, 99}, 2.5, true},
  };
  for (const auto& c : cases) {
    std::vector<SeriesRun> runs;
    double clock = 0.0;
    for (const double score : c.scores) {
      clock += 120000.0 / score;
      runs.push_back({clock, 120000.0 / score, score});
    }
    const SeriesSummary summary = summarize_series(runs);
    const std::span<const double> last(c.scores.data() + c.scores.size() - 5, 5);
    EXPECT_NEAR(scatter_percent(last), c.noise, 0.3) << c.name;
    EXPECT_EQ(summary.settle_run.has_value(), c.settled)
        << c.name << " noise " << summary.noise_percent;
  }
}

TEST(SustainedRun, SummaryOfAPlantedDrop) {
  // 20 s runs: three at 6000 (boost), then the clock falls and runs take 25 s (4800).
  std::vector<SeriesRun> runs;
  double clock = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double seconds = i < 3 ? 20.0 : 25.0;
    clock += seconds;
    runs.push_back({clock, seconds, 120000.0 / seconds});
  }
  const SeriesSummary summary = summarize_series(runs);
  EXPECT_DOUBLE_EQ(summary.first_minute, 6000.0);  // runs ending at 20, 40 and 60 s
  EXPECT_DOUBLE_EQ(summary.last_minute, 4800.0);
  EXPECT_DOUBLE_EQ(summary.best, 6000.0);
  EXPECT_DOUBLE_EQ(summary.drop_from_best_percent, 20.0);
  EXPECT_DOUBLE_EQ(summary.final_level, 4800.0);
  EXPECT_DOUBLE_EQ(summary.noise_percent, 1.0);  // no spread: the floor
  ASSERT_TRUE(summary.settle_run);
  EXPECT_EQ(*summary.settle_run, 5);  // the rolling median of runs 3-5 is the first at 4800
  EXPECT_DOUBLE_EQ(*summary.settle_seconds, 110.0);

  EXPECT_EQ(summarize_series({}).best, 0.0);
  // One run: both minutes are that run; too few to settle.
  const std::vector<SeriesRun> one = {{90.0, 90.0, 120000.0 / 90.0}};
  const SeriesSummary single = summarize_series(one);
  EXPECT_DOUBLE_EQ(single.first_minute, single.last_minute);
  EXPECT_FALSE(single.settle_run);
}

}  // namespace
}  // namespace tarnwick
