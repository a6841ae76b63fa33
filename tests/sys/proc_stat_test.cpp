/*
 * Checks how the aggregate cpu line of /proc/stat becomes user, kernel and idle totals in 100 ns
 * units, first from literal text, then from a recorded tree and the running machine. Kernel time
 * includes idle time, so busy time is user + kernel - idle.
 */
#include "sys/proc_stat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tarnwick {
namespace {

TEST(ParseProcStat, CountsIowaitAsIdleAndIdleInsideKernelTime) {
  // user nice system idle iowait irq softirq steal guest guest_nice
  const auto times = parse_proc_stat(
      "cpu  100 20 30 400 50 6 7 8 9 10\ncpu0 50 10 15 200 25 3 3 4 4 5\nintr 1 2 3\n", 100);
  ASSERT_TRUE(times);
  constexpr uint64_t kTick = 100'000;  // 10 ms in 100 ns units
  EXPECT_EQ(times->idle, (400 + 50) * kTick);
  EXPECT_EQ(times->kernel, (30 + 6 + 7 + 8 + 400 + 50) * kTick);
  EXPECT_EQ(times->user, (100 + 20) * kTick);  // guest time is already inside user
}

TEST(ParseProcStat, AcceptsTheFourCountersOfOldKernelsAndOtherTickRates) {
  // At 1000 ticks per second one tick is 10'000'000 / 1000 = 10'000 units. The text also ends
  // without a newline.
  const auto times = parse_proc_stat("cpu 3 1 2 4", 1000);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->idle, 4 * 10'000u);
  EXPECT_EQ(times->kernel, (2 + 4) * 10'000u);
  EXPECT_EQ(times->user, (3 + 1) * 10'000u);
}

TEST(ParseProcStat, RejectsTextWithoutTheAggregateLine) {
  // The aggregate line has to come first: the third text holds a valid one after "intr" and is
  // still rejected.
  for (const char* text :
       {"", "cpu0 1 2 3 4 5\n", "intr 1\ncpu  1 2 3 4\n", "cpu  1 2 3\n", "cpu  1 2 x 4\n"}) {
    EXPECT_EQ(parse_proc_stat(text, 100), std::nullopt) << text;
  }
  // The tick rate is a divisor, so 0 must be refused.
  EXPECT_EQ(parse_proc_stat("cpu  1 2 3 4\n", 0), std::nullopt);
}

TEST(ReadSystemTimes, ReadsProcStatUnderARoot) {
  const std::string root = std::string(TARNWICK_TEST_DATA_DIR) + "/fixtures/vm_no_cpufreq";
  const auto times = read_system_times(root.c_str());
  ASSERT_TRUE(times);
  // read_system_times is given no tick rate, so the expected values use the one this system
  // reports.
  const uint64_t tick = 10'000'000 / static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
  EXPECT_EQ(times->user, 1642 * tick);
  EXPECT_EQ(times->idle, (47762 + 194) * tick);
  EXPECT_EQ(times->kernel, (1001 + 38 + 47762 + 194) * tick);
  EXPECT_EQ(read_system_times("/no/such/root"), std::nullopt);

  const auto here = read_system_times();
  ASSERT_TRUE(here);
  // Live counters have no fixed values, so only their relation can be checked.
  EXPECT_GE(here->kernel, here->idle);
}

}  // namespace
}  // namespace tarnwick
