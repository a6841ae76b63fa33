/*
 * Checks how a run's figures are computed and then worded, as sentences and as JSON. Scores go
 * through score_statistics, whose result feeds both format_statistics and statistics_json; a
 * RunQuality goes to quality_json; two process snapshots go through top_processes, whose list
 * format_busy puts into a sentence. Some JSON is compared as dumped text, so the order of its keys
 * is pinned too. Figures that were not measured must come out as null, not as zero.
 */
#include "cli/run_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::cli {
namespace {

TEST(ScoreStatistics, MedianMinMaxAndCoefficientOfVariation) {
  struct Case {
    std::vector<int32_t> scores;
    int32_t runs;
    double median, min, max, cv;
    const char* text;
  };
  // The 6.25 case pins the rounding of the text: 1000 / 16000 is exactly 6.25 %, a tie that goes
  // to the even digit, 6.2. In the last case the sample standard deviation is 5501 / √2, about
  // 3889.8, which is 24.265 % of 16030.5 and within the 0.01 allowed around 24.26.
  const Case cases[] = {
      {{}, 0, 0, 0, 0, 0, "no runs"},
      {{15000}, 1, 15000, 15000, 15000, 0, "median 15000, min 15000, max 15000, CV 0.0 %"},
      // Mean 16000, sample standard deviation 1000.
      {{17000, 15000, 16000},
       3,
       16000,
       15000,
       17000,
       6.25,
       "median 16000, min 15000, max 17000, CV 6.2 %"},
      {{13280, 18781},
       2,
       16030.5,
       13280,
       18781,
       24.26,
       "median 16030.5, min 13280, max 18781, CV 24.3 %"},
  };
  for (const Case& c : cases) {
    const ScoreStatistics s = score_statistics(c.scores);
    EXPECT_EQ(s.runs, c.runs);
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_DOUBLE_EQ(s.min, c.min);
    EXPECT_DOUBLE_EQ(s.max, c.max);
    EXPECT_NEAR(s.cv_percent, c.cv, 0.01);
    EXPECT_EQ(format_statistics(s), c.text);
  }
  // The struct holds zeros when there are no runs, yet the JSON must show null, so that a reader
  // cannot take the zeros for scores.
  EXPECT_EQ(statistics_json(score_statistics({})).dump(),
            R"({"runs":0,"median":null,"min":null,"max":null,"cv_percent":null})");
  // The variance is divided by n - 1: 10 and 30 lie 10 away from 20, giving √(200 / 1) or about
  // 14.14, which is 70.71 % of the mean. Dividing by n would give 50 %.
  EXPECT_EQ(statistics_json(score_statistics(std::vector<int32_t>{10, 30})).dump(),
            R"({"runs":2,"median":20.0,"min":10.0,"max":30.0,"cv_percent":70.71067811865476})");
}

TEST(QualityJson, NullWhereNotMeasured) {
  RunQuality quality;
  EXPECT_EQ(quality_json(quality).dump(),
            R"({"verdict":"clean","reasons":[],"other_load_percent":null,)"
            R"("other_load_before_percent":null,"throughput_drift_percent":null,)"
            R"("throughput_spread_percent":null,"throughput_slices":null,"clock_min_mhz":null,)"
            R"("clock_max_mhz":null,"throttle_events":null,"notes":[],)"
            R"("placement":{"groups":[],"processors":null,"refused":0},)"
            R"("power":{"settings":null,"requests":[]}})");
  quality.clean = false;
  quality.reasons = {{"the processor throttled 41 times", "throttled 41 times"}};
  quality.other_load_percent = 23.5;
  quality.slice_throughput = {1.0, 0.5};
  quality.clock_min_mhz = 2100.0;
  quality.clock_max_mhz = 3400.0;
  quality.throttle_events = 41;
  const nlohmann::ordered_json json = quality_json(quality);
  EXPECT_EQ(json["verdict"], "disturbed");
  // A reason carries two wordings, and the JSON takes the first, longer one.
  EXPECT_EQ(json["reasons"], nlohmann::ordered_json::array({"the processor throttled 41 times"}));
  EXPECT_EQ(json["other_load_percent"], 23.5);
  EXPECT_TRUE(json["other_load_before_percent"].is_null());
  EXPECT_EQ(json["throughput_slices"], nlohmann::ordered_json::array({1.0, 0.5}));
  EXPECT_EQ(json["clock_max_mhz"], 3400.0);
  EXPECT_EQ(json["throttle_events"], 41);
}

// The power settings as each system reads them, what Windows could not say as null, and each
// request's answer.
TEST(QualityJson, PowerSettingsOfEachSystemAndTheRequestsAnswers) {
  RunQuality linux_run;
  PowerSettings sysfs;
  sysfs.cpufreq = {{"acpi-cpufreq", "powersave", ""}};
  sysfs.platform_profile = "quiet";
  linux_run.power_settings = sysfs;
  linux_run.power_answers = {{"sleep", PowerAnswer::State::refused, "polkit said no"},
                             {"display", PowerAnswer::State::held, ""}};
  linux_run.notes = {{"sleep not held off: polkit said no", "sleep not held off"}};
  const nlohmann::ordered_json linux_json = quality_json(linux_run);
  EXPECT_EQ(linux_json["power"]["settings"]["cpufreq"][0]["governor"], "powersave");
  EXPECT_TRUE(linux_json["power"]["settings"]["cpufreq"][0]["energy_preference"].is_null());
  EXPECT_EQ(linux_json["power"]["settings"]["platform_profile"], "quiet");
  // The JSON is const, and operator[] on a const object needs the key to exist, so on_battery must
  // be written even when it is unknown.
  EXPECT_TRUE(linux_json["power"]["settings"]["on_battery"].is_null());
  EXPECT_EQ(linux_json["power"]["requests"][0]["answer"], "refused");
  EXPECT_EQ(linux_json["power"]["requests"][0]["detail"], "polkit said no");
  EXPECT_EQ(linux_json["power"]["requests"][1]["answer"], "held");
  EXPECT_EQ(linux_json["notes"][0], "sleep not held off: polkit said no");

  RunQuality windows_run;
  windows_run.power_settings =
      windows_power_settings("a1841308-3541-4fab-bc81-f71556f20b4a", std::nullopt,
                             WindowsPowerStatus{0, 2, 0}, ProcessThrottling{1, 1});
  const nlohmann::ordered_json windows_json = quality_json(windows_run)["power"]["settings"];
  EXPECT_EQ(windows_json["plan_name"], "Power saver");
  EXPECT_TRUE(windows_json["mode"].is_null()) << "Windows did not say";
  EXPECT_EQ(windows_json["on_battery"], true);
  EXPECT_EQ(windows_json["efficiency_mode"], true);
  EXPECT_FALSE(windows_json.contains("cpufreq"));
}

TEST(TopProcesses, BusiestFirstAsShareOfTheMachine) {
  const std::vector<ProcessCpu> before = {
      {1, "init", 10.0}, {20, "cc1plus", 100.0}, {30, "make", 5.0}, {40, "gone", 1.0}};
  // CPU seconds used between the snapshots are 1.2 for cc1plus, 0.4 for ld, 0.1 for make, 0.01 for
  // bash and 0 for init. The process called gone has no later reading and drops out.
  const std::vector<ProcessCpu> after = {{1, "init", 10.0},
                                         {20, "cc1plus", 101.2},
                                         {30, "make", 5.1},
                                         {50, "ld", 0.4},
                                         {60, "bash", 0.01}};
  // 2 s on 2 processors: 4 CPU-seconds.
  const std::vector<ProcessShare> top = top_processes(before, after, 2.0, 2, 3);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].name, "cc1plus");
  EXPECT_NEAR(top[0].percent, 30.0, 1e-9);
  EXPECT_EQ(top[1].name, "ld");  // started in between: counts from zero
  EXPECT_NEAR(top[1].percent, 10.0, 1e-9);
  EXPECT_EQ(top[2].name, "make");
  // In binary, 5.1 - 5.0 is a shade below 0.1, so make's share is just under 2.5 % and prints as
  // 2.
  EXPECT_EQ(format_busy(43.4, top),
            "other programs use 43 % of the CPU (cc1plus 30 %, ld 10 %, make 2 %)");
  EXPECT_EQ(format_busy(12.0, {}), "other programs use 12 % of the CPU");
  // An interval of 0 s leaves no CPU time to divide by, so the list must be empty.
  EXPECT_TRUE(top_processes(before, after, 0.0, 2, 3).empty());
}

}  // namespace
}  // namespace tarnwick::cli
