/*
 * Feeds hand-built run recordings to judge_run and checks the verdict, the figures, the wording of
 * the reasons and the one-line summary that come back. two_cpu_times makes a pair of system
 * counters with a chosen busy time, one_thread_run lays out tiles whose count per second sets the
 * throughput, and clean_run joins both into an undisturbed baseline. The disturbed cases alter
 * parts of that baseline, so changing its numbers shifts the percentages they expect. The last
 * tests call the load and throughput functions directly with small inputs.
 */
#include "bench/run_quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

constexpr double kUnits = 1e7;  // SystemTimes units per second

// Counters of a two-processor machine over `seconds`, busy for `busy_seconds` of CPU time.
std::pair<SystemTimes, SystemTimes> two_cpu_times(double seconds, double busy_seconds) {
  // The counters start at large, differing values instead of zero, so a figure comes out right
  // only when it is taken from the difference of the two snapshots.
  const SystemTimes before{1000 * 10'000'000ull, 2000 * 10'000'000ull, 3000 * 10'000'000ull};
  SystemTimes after = before;
  const double idle = 2 * seconds - busy_seconds;
  after.idle += static_cast<uint64_t>(idle * kUnits);
  // Kernel time includes idle time here, so kernel plus user grows by the whole processor time,
  // and busy time is that sum minus idle. For 10 s with 15 s busy, idle grows by 5 s, kernel by
  // 6.5 s and user by 13.5 s: 20 s in total, 15 of them busy.
  after.kernel += static_cast<uint64_t>((idle + busy_seconds * 0.1) * kUnits);
  after.user += static_cast<uint64_t>(busy_seconds * 0.9 * kUnits);
  return {before, after};
}

// A one-thread run of one-second slices; slice s holds tiles_per_slice[s] tiles of equal work
// rendered back to back, so its throughput is proportional to that count.
struct Fake {
  RunRecording recording;
  std::vector<uint32_t> work;
};

Fake one_thread_run(const std::vector<int>& tiles_per_slice) {
  Fake fake;
  fake.recording.threads = 1;
  double t = 0.0;
  for (const int n : tiles_per_slice) {
    for (int i = 0; i < n; ++i) {
      // With n = 100, tile 3 of the slice starting at t = 2 spans 2.03 to 2.04 s. The tiles leave
      // no gap, so the thread is busy for the whole slice whatever n is.
      fake.recording.tiles.push_back({t + i * (1.0 / n), t + (i + 1) * (1.0 / n)});
      fake.work.push_back(1000);
    }
    t += 1.0;
  }
  fake.recording.seconds = t;
  return fake;
}

// A clean run of 20 s on two processors: 2 % other load, steady throughput, steady clocks.
Fake clean_run() {
  Fake fake = one_thread_run(std::vector<int>(20, 100));
  // Two processors offer 40 s in 20 s and are busy for 20.8 s; taking off the engine's 20 s leaves
  // 0.8 s, the 2 % of other load.
  const auto [before, after] = two_cpu_times(20.0, 20.0 + 0.02 * 40.0);
  fake.recording.times_start = before;
  fake.recording.times_end = after;
  fake.recording.engine_cpu_seconds = 20.0;
  fake.recording.clock_samples_mhz = {{3400.0, 1200.0}, {3400.0, 800.0}, {1000.0, 3390.0}};
  // Equal but nonzero counts: throttling from before the run must not be charged to it.
  fake.recording.throttle_start = 7;
  fake.recording.throttle_end = 7;
  return fake;
}

TEST(RunQuality, CleanRunHasEveryFigureAndNoReason) {
  const Fake fake = clean_run();
  const RunQuality quality = judge_run(fake.recording, fake.work, 1.0);
  EXPECT_TRUE(quality.clean);
  EXPECT_STREQ(quality.verdict(), "clean");
  EXPECT_TRUE(quality.reasons.empty());
  ASSERT_TRUE(quality.other_load_percent);
  EXPECT_NEAR(*quality.other_load_percent, 2.0, 0.01);
  EXPECT_EQ(quality.other_load_before_percent, 1.0);
  EXPECT_NEAR(quality.drift_percent.value(), 0.0, 1e-9);
  EXPECT_NEAR(quality.spread_percent.value(), 0.0, 1e-9);
  EXPECT_EQ(quality.slice_throughput.size(), 20u);
  // A one-thread run: of each sample only the fastest clock, the busy processor's, counts.
  EXPECT_EQ(quality.clock_min_mhz, 3390.0);
  EXPECT_EQ(quality.clock_max_mhz, 3400.0);
  EXPECT_EQ(quality.throttle_events, 0u);
  EXPECT_EQ(format_quality_line(quality),
            "clean (other load 2 %, throughput drift +0 %, spread 0 %, clock 3.4 GHz, no "
            "throttling)");
}

TEST(RunQuality, NothingMeasuredIsNothingReported) {
  Fake fake = one_thread_run(std::vector<int>(20, 100));
  // Without work, counters, clock samples or an earlier load, the figures stay empty instead of
  // turning into zeros. No reason can arise from them, so the run still counts as clean and the
  // summary is the bare verdict.
  const RunQuality quality = judge_run(fake.recording, {}, std::nullopt);
  EXPECT_TRUE(quality.clean);
  EXPECT_FALSE(quality.other_load_percent);
  EXPECT_FALSE(quality.other_load_before_percent);
  EXPECT_FALSE(quality.drift_percent);
  EXPECT_FALSE(quality.spread_percent);
  EXPECT_TRUE(quality.slice_throughput.empty());
  EXPECT_FALSE(quality.clock_min_mhz);
  EXPECT_FALSE(quality.clock_max_mhz);
  EXPECT_FALSE(quality.throttle_events);
  EXPECT_EQ(format_quality_line(quality), "clean");
}

TEST(RunQuality, EachReasonInPlainWords) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer. The load before the run is
    // a separate parameter because judge_run takes it beside the recording, not inside it.
    void (*disturb)(Fake&, std::optional<double>& before);
    const char* reason;
    const char* short_reason;
  };
  const Case cases[] = {
      {"other load during the run",
       [](Fake& f, std::optional<double>&) {
         // Busy time is 29.2 s of 40; minus the engine's 20 s that leaves 9.2 s, or 23 %.
         const auto [before, after] = two_cpu_times(20.0, 20.0 + 0.23 * 40.0);
         f.recording.times_start = before;
         f.recording.times_end = after;
       },
       "other programs used 23 % of the CPU during the run", "other load 23 %"},
      {"other load before the run", [](Fake&, std::optional<double>& before) { before = 40.4; },
       "other programs used 40 % of the CPU in the second before the run",
       "other load before the run 40 %"},
      {"throughput falls",
       [](Fake& f, std::optional<double>&) {
         std::vector<int> slices(20, 100);
         // A quarter is five slices: 0 to 4 hold 100 tiles and 15 to 19 hold 88, a fall of 12 %.
         // The unevenness this brings must not add a second reason.
         for (int s = 10; s < 20; ++s) slices[s] = 88;
         const Fake slower = one_thread_run(slices);
         f.recording.tiles = slower.recording.tiles;
         f.work = slower.work;
       },
       "throughput fell 12 % from the first quarter to the last (heat or power limits?)",
       "throughput fell 12 %"},
      {"throughput rises",
       [](Fake& f, std::optional<double>&) {
         std::vector<int> slices(20, 100);
         // The change is relative to the first quarter: from 80 to 100 is a rise of 25 %, not 20
         // %.
         for (int s = 0; s < 5; ++s) slices[s] = 80;
         const Fake faster = one_thread_run(slices);
         f.recording.tiles = faster.recording.tiles;
         f.work = faster.work;
       },
       "throughput rose 25 % from the first quarter to the last (other load at the start?)",
       "throughput rose 25 %"},
      {"throughput jumps between slices without a trend",
       [](Fake& f, std::optional<double>&) {
         std::vector<int> slices;
         // The first and the last five slices both add up to 420 tiles, so there is no drift. Ten
         // slices of 60 and ten of 100 have a mean of 80 and a sample standard deviation of about
         // 20.5, which is 25.6 % of the mean and rounds to 26.
         for (int s = 0; s < 20; ++s) slices.push_back(s % 4 == 1 || s % 4 == 2 ? 60 : 100);
         const Fake uneven = one_thread_run(slices);
         f.recording.tiles = uneven.recording.tiles;
         f.work = uneven.work;
       },
       "throughput varied by 26 % between slices of the run", "throughput varied 26 %"},
      {"clock varies",
       [](Fake& f, std::optional<double>&) {
         f.recording.clock_samples_mhz = {{3400.0, 800.0}, {2100.0, 800.0}, {3000.0, 900.0}};
       },
       "the clock varied from 2.1 to 3.4 GHz", "clock 2.1 to 3.4 GHz"},
      {"clock below a gigahertz",
       [](Fake& f, std::optional<double>&) {
         // With two threads the slower clock of a sample counts too, which brings in the 800 MHz
         // that a one-thread run would ignore.
         f.recording.threads = 2;
         f.recording.clock_samples_mhz = {{1200.0, 800.0}, {1200.0, 1200.0}};
       },
       "the clock varied from 800 MHz to 1.2 GHz", "clock 800 MHz to 1.2 GHz"},
      {"throttling", [](Fake& f, std::optional<double>&) { f.recording.throttle_end = 48; },
       "the processor throttled 41 times", "throttled 41 times"},
      {"throttling once", [](Fake& f, std::optional<double>&) { f.recording.throttle_end = 8; },
       "the processor throttled 1 time", "throttled 1 time"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh clean run, so the single reason asserted below can only come
    // from its own disturbance.
    Fake fake = clean_run();
    std::optional<double> before = 1.0;
    c.disturb(fake, before);
    const RunQuality quality = judge_run(fake.recording, fake.work, before);
    EXPECT_FALSE(quality.clean) << c.what;
    EXPECT_STREQ(quality.verdict(), "disturbed") << c.what;
    ASSERT_EQ(quality.reasons.size(), 1u) << c.what;
    EXPECT_EQ(quality.reasons[0].text, c.reason) << c.what;
    EXPECT_EQ(quality.reasons[0].short_text, c.short_reason) << c.what;
    EXPECT_EQ(format_quality_line(quality), std::string("disturbed: ") + c.reason) << c.what;
  }
}

TEST(RunQuality, LimitsAreInclusiveAndReasonsComeMostTellingFirst) {
  Fake fake = clean_run();
  const auto [before, after] = two_cpu_times(20.0, 20.0 + 0.0502 * 40.0);  // at the limit
  fake.recording.times_start = before;
  fake.recording.times_end = after;
  fake.recording.throttle_end = 9;
  // Other load is 2.008 s of 40, or 5.02 %, printed as 5 %. The 55 % before the run is larger but
  // still comes last: the order follows the kind of reason, not its size.
  const RunQuality quality = judge_run(fake.recording, fake.work, 55.0);
  ASSERT_EQ(quality.reasons.size(), 3u);
  EXPECT_EQ(quality.reasons[0].short_text, "other load 5 %");
  EXPECT_EQ(quality.reasons[1].short_text, "throttled 2 times");
  EXPECT_EQ(quality.reasons[2].short_text, "other load before the run 55 %");
  EXPECT_EQ(format_quality_line(quality),
            "disturbed: other programs used 5 % of the CPU during the run; the processor "
            "throttled 2 times; other programs used 55 % of the CPU in the second before the "
            "run");

  // Now 4.9 % during the run, 9.9 % before it and no throttling: just low enough in each respect
  // to be clean again.
  const auto [quiet_before, quiet_after] = two_cpu_times(20.0, 20.0 + 0.049 * 40.0);
  fake.recording.times_start = quiet_before;
  fake.recording.times_end = quiet_after;
  fake.recording.throttle_end = 7;
  EXPECT_TRUE(judge_run(fake.recording, fake.work, 9.9).clean);
}

TEST(OtherLoad, BusyTimeMinusOwnThreads) {
  const auto [before, after] = two_cpu_times(10.0, 15.0);  // 75 % busy
  EXPECT_NEAR(busy_percent(before, after).value(), 75.0, 1e-6);
  EXPECT_NEAR(other_load_percent(before, after, 10.0).value(), 25.0, 1e-6);
  // The own threads' exact times may exceed the kernel's tick-based sums a little.
  EXPECT_EQ(other_load_percent(before, after, 16.0), 0.0);
  // No time passed, or counters that went backwards (a wrapped or reset source).
  EXPECT_FALSE(busy_percent(before, before));
  // Swapped snapshots give negative differences, which in unsigned counters would wrap to huge
  // values; the result must be empty instead.
  EXPECT_FALSE(busy_percent(after, before));
  EXPECT_FALSE(other_load_percent(after, before, 1.0));
}

TEST(SliceThroughput, TailWithIdleThreadsIsNotASlowdown) {
  // Two threads, 19 s of steady work each, then one last tile on one thread for 1 s.
  std::vector<TileSpan> tiles;
  std::vector<uint32_t> work;
  for (int thread = 0; thread < 2; ++thread) {
    for (int i = 0; i < 190; ++i) {
      tiles.push_back({i * 0.1, (i + 1) * 0.1});
      work.push_back(50);
    }
  }
  // In the last second only one thread works, so total throughput halves from 1000 to 500 units.
  // Per busy thread it stays at 500, hence a rate of 1.0 in all twenty slices.
  tiles.push_back({19.0, 20.0});
  work.push_back(500);
  const std::vector<double> rates = slice_throughput(tiles, work, 20.0);
  ASSERT_EQ(rates.size(), 20u);
  for (const double rate : rates) EXPECT_NEAR(rate, 1.0, 1e-9);
}

TEST(SliceThroughput, NotJudgedWithoutMatchingWorkOrTimes) {
  const Fake fake = one_thread_run(std::vector<int>(20, 10));
  std::vector<uint32_t> short_work(fake.work.begin(), fake.work.end() - 1);
  EXPECT_TRUE(slice_throughput(fake.recording.tiles, short_work, 20.0).empty());
  EXPECT_TRUE(slice_throughput(fake.recording.tiles, fake.work, 0.0).empty());
  std::vector<TileSpan> unrendered = fake.recording.tiles;
  // One tile left at its default span is enough to withhold the whole result.
  unrendered[7] = TileSpan{};
  EXPECT_TRUE(slice_throughput(unrendered, fake.work, 20.0).empty());
  // Work only in the first half: fewer than ten slices have anything in them.
  const Fake half = one_thread_run(std::vector<int>(9, 10));
  EXPECT_TRUE(slice_throughput(half.recording.tiles, half.work, 20.0).empty());
  // A tile too quick to be timed still counts, in the slice of its finish.
  std::vector<TileSpan> instant = fake.recording.tiles;
  instant[0].finish = instant[0].start;
  EXPECT_EQ(slice_throughput(instant, fake.work, 20.0).size(), 20u);
}

}  // namespace
}  // namespace tarnwick
