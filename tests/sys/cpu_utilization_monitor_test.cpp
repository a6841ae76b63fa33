#include "sys/cpu_utilization_monitor.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A monitor on a hand-driven clock and hand-driven CPU counters.
class CpuUtilizationMonitorTest : public ::testing::Test {
 protected:
  CpuUtilizationMonitorTest()
      : monitor([this] { return now; },
                [this]() -> std::optional<SystemTimes> {
                  ++reads;
                  if (fail_reads) return std::nullopt;
                  return counters;
                }) {}

  // Lets CPU time pass: busy and idle units of 100 ns over all processors.
  void spend(uint64_t busy, uint64_t idle) {
    counters.user += busy / 2;
    counters.kernel += busy - busy / 2 + idle;  // kernel time includes the idle time
    counters.idle += idle;
  }

  // One frame dt seconds after the previous one, after the given CPU time has passed.
  void frame(double dt, bool running, uint64_t busy = 0, uint64_t idle = 0) {
    now += dt;
    spend(busy, idle);
    monitor.sample_cpu(running);
  }

  double now = 100.0;
  SystemTimes counters{5'000, 9'000, 7'000};
  bool fail_reads = false;
  int reads = 0;
  CpuUtilizationMonitor monitor;
};

TEST_F(CpuUtilizationMonitorTest, FirstFrameOfARunTakesOnlyTheBaseline) {
  monitor.sample_cpu(false);  // idle: nothing is read
  EXPECT_EQ(reads, 0);
  EXPECT_FALSE(monitor.sampling);

  frame(0.0, true);
  EXPECT_TRUE(monitor.sampling);
  EXPECT_FALSE(monitor.awaiting_baseline);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(monitor.ring_count, 0);
  EXPECT_EQ(monitor.prev_user_time, counters.user);
  EXPECT_EQ(monitor.prev_kernel_time, counters.kernel);
  EXPECT_EQ(monitor.prev_idle_time, counters.idle);

  frame(0.25, true, 300, 100);
  frame(0.125, true, 300, 100);  // 0.375 s after the baseline: too early
  EXPECT_EQ(reads, 1);
  frame(0.125, true, 150, 50);  // exactly 0.5 s: the first value, over all 0.5 s
  EXPECT_EQ(reads, 2);
  ASSERT_EQ(monitor.ring_count, 1);
  EXPECT_EQ(monitor.ring_head, 1);
  EXPECT_FLOAT_EQ(monitor.ring_values[0], 75.0f * 0.15f);
  EXPECT_FLOAT_EQ(monitor.smoothed_percent, 75.0f * 0.15f);
  EXPECT_DOUBLE_EQ(monitor.average_percent(), 75.0);
}

TEST_F(CpuUtilizationMonitorTest, SpacingCountsFromThePreviousSample) {
  frame(0.0, true);
  frame(0.7, true, 100, 100);  // late frame: sample at 100.7
  frame(0.4, true, 100, 100);  // 0.4 s after it: none
  EXPECT_EQ(monitor.ring_count, 1);
  frame(0.1, true, 100, 100);  // 0.5 s after it
  EXPECT_EQ(monitor.ring_count, 2);
  EXPECT_DOUBLE_EQ(monitor.last_sample_seconds, now);
}

TEST_F(CpuUtilizationMonitorTest, GraphIsSmoothedAndAverageIsOfRawValues) {
  frame(0.0, true);
  frame(0.5, true, 1000, 0);   // 100 %
  frame(0.5, true, 0, 1000);   // 0 %
  frame(0.5, true, 250, 750);  // 25 %
  frame(0.5, true, 0, 0);      // no CPU time passed: 0 %
  ASSERT_EQ(monitor.ring_count, 4);
  const float expected[] = {15.0f, 15.0f * 0.85f, 25.0f * 0.15f + 15.0f * 0.85f * 0.85f,
                            (25.0f * 0.15f + 15.0f * 0.85f * 0.85f) * 0.85f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(monitor.ring_values[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(monitor.smoothed_percent, expected[3]);
  EXPECT_DOUBLE_EQ(monitor.percent_sum, 125.0);
  EXPECT_EQ(monitor.percent_count, 4);
  EXPECT_DOUBLE_EQ(monitor.average_percent(), 31.25);
}

TEST_F(CpuUtilizationMonitorTest, ClampsAValueAboveOneHundredPercent) {
  frame(0.0, true);
  // The idle counter runs backwards (as iowait can on Linux): the busy share comes out at 200 %.
  now += 0.5;
  counters.user += 100;
  counters.idle -= 100;
  monitor.sample_cpu(true);
  ASSERT_EQ(monitor.ring_count, 1);
  EXPECT_DOUBLE_EQ(monitor.percent_sum, 100.0);
  EXPECT_FLOAT_EQ(monitor.smoothed_percent, 15.0f);
}

TEST_F(CpuUtilizationMonitorTest, RingOverwritesTheOldestValueAfter300) {
  frame(0.0, true);
  for (int i = 0; i < 300; ++i) frame(0.5, true, 100, 0);
  EXPECT_EQ(monitor.ring_count, 300);
  EXPECT_EQ(monitor.ring_head, 0);
  const auto full = monitor.ring_values;

  for (int i = 0; i < 5; ++i) frame(0.5, true, 0, 100);
  EXPECT_EQ(monitor.ring_count, 300);
  EXPECT_EQ(monitor.ring_head, 5);
  EXPECT_FLOAT_EQ(monitor.ring_values[4], monitor.smoothed_percent);
  EXPECT_LT(monitor.ring_values[0], full[299]);  // slot 0 now holds a newer, falling value
  for (int i = 5; i < 300; ++i) EXPECT_EQ(monitor.ring_values[i], full[i]) << i;
  EXPECT_EQ(monitor.percent_count, 305);
  EXPECT_DOUBLE_EQ(monitor.average_percent(), 30000.0 / 305);
}

TEST_F(CpuUtilizationMonitorTest, FailedBaselineIsRetriedNextFrameAndFailedSampleHalfASecondLater) {
  fail_reads = true;
  frame(0.0, true);
  EXPECT_TRUE(monitor.awaiting_baseline);
  fail_reads = false;
  frame(0.016, true);  // the very next frame tries the baseline again
  EXPECT_EQ(reads, 2);
  EXPECT_FALSE(monitor.awaiting_baseline);

  fail_reads = true;
  frame(0.5, true, 500, 500);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(monitor.ring_count, 0);
  fail_reads = false;
  frame(0.016, true, 500, 500);  // an ordinary sample waits its 0.5 s
  EXPECT_EQ(reads, 3);
  frame(0.484, true);
  EXPECT_EQ(reads, 4);
  ASSERT_EQ(monitor.ring_count, 1);
  // The value spans everything since the baseline, as the counters were never stored.
  EXPECT_DOUBLE_EQ(monitor.average_percent(), 50.0);
}

TEST_F(CpuUtilizationMonitorTest, StoppedRunKeepsItsValuesUntilTheNextRunResets) {
  frame(0.0, true);
  frame(0.5, true, 750, 250);
  frame(0.5, true, 625, 375);
  frame(0.016, false);
  EXPECT_FALSE(monitor.sampling);
  const auto kept = monitor.ring_values;
  frame(5.0, false, 0, 1000);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(monitor.ring_count, 2);
  EXPECT_EQ(monitor.ring_values, kept);
  EXPECT_DOUBLE_EQ(monitor.average_percent(), 68.75);

  frame(0.016, true);  // next run: reset, then a fresh baseline
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(monitor.ring_count, 0);
  EXPECT_EQ(monitor.ring_head, 0);
  EXPECT_EQ(monitor.ring_values[0], 0.0f);
  EXPECT_EQ(monitor.smoothed_percent, 0.0f);
  EXPECT_EQ(monitor.percent_count, 0);
  EXPECT_DOUBLE_EQ(monitor.average_percent(), 0.0);
  frame(0.5, true, 1000, 0);  // the idle time before this run does not count
  EXPECT_DOUBLE_EQ(monitor.average_percent(), 100.0);
}

TEST_F(CpuUtilizationMonitorTest, RunBothWithoutAStoppedFrameIsOnePeriod) {
  // The second run starts in the frame that takes the first run's result: running never reads
  // false, so there is no reset and no second baseline.
  frame(0.0, true);
  frame(0.5, true, 1000, 0);
  frame(0.5, true, 1000, 0);
  frame(0.5, true, 0, 1000);  // the second run's first value
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(monitor.ring_count, 3);
  EXPECT_EQ(monitor.percent_count, 3);
  EXPECT_NEAR(monitor.average_percent(), 200.0 / 3, 1e-9);
}

}  // namespace
}  // namespace tarnwick
