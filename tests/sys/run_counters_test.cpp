/*
 * Checks the counter code in three ways: the parsers on literal text, the folder readers on
 * fixture trees passed as their root, and the thread and process readers on the live machine. A
 * second part drives IdleLoadWatch through two callbacks, a clock and a source of system times,
 * both backed by local variables that the test changes between calls. Absence is a result of its
 * own throughout: bad or missing input must give an empty optional or an empty list, not a zero.
 */
#include "sys/run_counters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace tarnwick {
namespace {

const std::string kFixtures = std::string(TARNWICK_TEST_DATA_DIR) + "/fixtures/";

TEST(ParseCounter, OneNumberAndWhiteSpaceOnly) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  };
  // The two largest values straddle the limit of uint64_t: 2^64 - 1 is accepted, and one more must
  // be refused rather than wrap to 0. Blank text is no number either, so it is kept apart from a
  // real "0".
  const Case cases[] = {{"41\n", 41},
                        {"  0 \n", 0},
                        {"18446744073709551615\n", UINT64_MAX},
                        {"18446744073709551616\n", std::nullopt},
                        {"", std::nullopt},
                        {"\n", std::nullopt},
                        {"-3\n", std::nullopt},
                        {"12 13\n", std::nullopt},
                        {"3400000kHz\n", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_counter(c.text), c.value) << "'" << c.text << "'";
}

TEST(ParseProcessStat, NameMayHoldSpacesAndParentheses) {
  // The name runs from the first parenthesis to the last one, so the inner "(a)" does not end it.
  // After the state letter come ten numbers and then the two tick counts: (1000 + 200) / 100 ticks
  // per second = 12 s.
  const auto process = parse_process_stat(
      "4242 (cc1plus (a) b) R 1 1 1 0 -1 4194560 0 0 0 0 1000 200 0 0 20 0 1 0 10 1 1 1\n", 100);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->pid, 4242);
  EXPECT_EQ(process->name, "cc1plus (a) b");
  EXPECT_DOUBLE_EQ(process->cpu_seconds, 12.0);

  // The same sum at another tick rate: (500 + 250) / 250 = 3 s. The line stops soon after the tick
  // counts, so the later fields are not required.
  const auto at_250_hz = parse_process_stat("7 (x) S 1 1 1 0 -1 0 0 0 0 0 500 250 0 0\n", 250);
  ASSERT_TRUE(at_250_hz);
  EXPECT_DOUBLE_EQ(at_250_hz->cpu_seconds, 3.0);

  // In order: no text, a name that never closes, a pid that is no number, a line that ends after
  // the first tick count, and a first tick count that is a word.
  for (const char* bad :
       {"", "77 (broken", "x (name) S 1 1 1 0 -1 0 0 0 0 0 1 2",
        "8 (short) S 1 1 1 0 -1 0 0 0 0 0 1", "9 (letters) S 1 1 1 0 -1 0 0 0 0 0 ten 2 0 0"}) {
    EXPECT_FALSE(parse_process_stat(bad, 100)) << bad;
  }
  // This line parses at 250 ticks per second above, so only the rate of 0, by which no time can be
  // worked out, makes it fail.
  EXPECT_FALSE(parse_process_stat("7 (x) S 1 1 1 0 -1 0 0 0 0 0 500 250 0 0\n", 0));
}

TEST(ReadRunCounters, HotLaptopFixture) {
  const std::string root = kFixtures + "run_counters/hot_laptop";
  // cpu3's clock file is unreadable as a number and is left out.
  EXPECT_EQ(read_cpu_clocks_mhz(root.c_str()), (std::vector<double>{3400.0, 2100.0, 800.0}));
  // Core counts 12 + 5 + 0 + 7, package counts once per package: 20 + 3.
  EXPECT_EQ(read_throttle_events(root.c_str()), 47u);

  // The checks below go by index, so they also need pid 1 to be listed before 4242.
  const std::vector<ProcessCpu> processes = read_process_cpu(root.c_str());
  ASSERT_EQ(processes.size(), 2u);  // the malformed 77 and the non-numeric "self" are skipped
  EXPECT_EQ(processes[0].pid, 1);
  EXPECT_EQ(processes[0].name, "systemd");
  EXPECT_DOUBLE_EQ(processes[0].cpu_seconds, 4.0);
  EXPECT_EQ(processes[1].pid, 4242);
  EXPECT_DOUBLE_EQ(processes[1].cpu_seconds, 12.0);
}

TEST(ReadRunCounters, MachineWithoutClocksOrThrottlingReportsNothing) {
  for (const std::string& root :
       {kFixtures + "vm_no_cpufreq", kFixtures + "run_counters/does_not_exist"}) {
    EXPECT_TRUE(read_cpu_clocks_mhz(root.c_str()).empty()) << root;
    // No counter at all must read as nullopt; a 0 would claim that throttling was measured and did
    // not happen.
    EXPECT_EQ(read_throttle_events(root.c_str()), std::nullopt) << root;
  }
  EXPECT_TRUE(read_process_cpu((kFixtures + "run_counters/does_not_exist").c_str()).empty());
}

TEST(ThreadCpuTime, CountsOnlyTheThreadsOwnWork) {
  std::atomic<bool> stop{false};
  std::thread spinner([&] {
    while (!stop) {
    }
  });
  std::thread sleeper([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // This thread has already used CPU time in earlier tests, so only the difference between two
  // readings says what it used during the sleep.
  const auto own_start = current_thread_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Both handles are read while the threads still run, because a native handle is no longer valid
  // after join().
  const auto spinner_cpu = thread_cpu_seconds(spinner.native_handle());
  const auto sleeper_cpu = thread_cpu_seconds(sleeper.native_handle());
  const auto own_end = current_thread_cpu_seconds();
  // The threads loop until this is set, so it must come before the joins. The joins in turn come
  // before the ASSERT, which returns from the test on failure: destroying a thread that is still
  // joinable would terminate the program.
  stop = true;
  spinner.join();
  sleeper.join();
  ASSERT_TRUE(own_start && own_end && spinner_cpu && sleeper_cpu);
  // The spinner had CPU time (how much depends on the machine's load); a sleeping thread and
  // this one, asleep too, far less.
  EXPECT_GT(*spinner_cpu, 0.01);
  EXPECT_LT(*sleeper_cpu, *spinner_cpu);
  EXPECT_LT(*own_end - *own_start, 0.05);
}

TEST(ReadProcessCpu, ListsThisProcess) {
  const std::vector<ProcessCpu> processes = read_process_cpu();
  bool found = false;
  for (const ProcessCpu& process : processes) found |= process.pid == getpid();
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tarnwick

#include "sys/idle_load_watch.h"

namespace tarnwick {
namespace {

TEST(IdleLoadWatch, ReadsAtMostOnceASecondAndForgetsStaleReadings) {
  double now = 100.0;
  int reads = 0;
  uint64_t busy = 0, idle = 0;
  // Both callbacks capture by reference, so changing `now`, `busy` or `idle` is enough to move the
  // watch's world on without sleeping.
  IdleLoadWatch watch([&] { return now; },
                      [&]() -> std::optional<SystemTimes> {
                        ++reads;
                        // The second value includes the idle time, so the total is the second plus
                        // the third, idle + busy, and the busy part is that total minus the first.
                        return SystemTimes{idle, idle + busy / 2, busy / 2};
                      });
  EXPECT_FALSE(watch.busy_percent_now());
  watch.observe();  // the first reading
  EXPECT_FALSE(watch.busy_percent_now()) << "one reading is no interval";

  // 0.4 s later: no reading. At 1.0 s: 30 % busy over that second.
  now += 0.4;
  watch.observe();
  EXPECT_EQ(reads, 1);
  now += 0.6;
  // 600 busy out of 600 + 1400 = 2000 gives the 30 % expected below.
  busy += 600;
  idle += 1400;
  watch.observe();
  EXPECT_EQ(reads, 2);
  EXPECT_NEAR(watch.busy_percent_now().value(), 30.0, 1e-9);

  // Frames every 1/8 s, 25 % busy: the next reading comes a second after the last.
  for (int frame = 0; frame < 9; ++frame) {
    now += 0.125;
    busy += 50;
    idle += 150;
    watch.observe();
    EXPECT_EQ(reads, frame < 7 ? 2 : 3) << frame;
  }
  EXPECT_NEAR(watch.busy_percent_now().value(), 25.0, 1e-9);

  // A run of a minute: no frame observes; the share from before it is stale.
  now += 60.0;
  // Asked before any new observe(), so the age of the last reading alone must withdraw the share.
  EXPECT_FALSE(watch.busy_percent_now());
  watch.observe();  // the first reading after the run starts over
  EXPECT_FALSE(watch.busy_percent_now());
}

TEST(IdleLoadWatch, FailedReadGivesNoShare) {
  double now = 0.0;
  bool fail = false;
  IdleLoadWatch watch(
      [&] { return now; },
      [&]() -> std::optional<SystemTimes> {
        if (fail) return std::nullopt;
        // At 1.0 s this gives 10 idle out of a total of 20, measured from zeros at 0.0 s: 50 %
        // busy.
        return SystemTimes{static_cast<uint64_t>(now * 10), static_cast<uint64_t>(now * 20), 0};
      });
  watch.observe();
  now = 1.0;
  watch.observe();
  EXPECT_NEAR(watch.busy_percent_now().value(), 50.0, 1e-9);
  fail = true;
  now = 2.0;
  watch.observe();
  // The 50 % from the previous interval must not survive a failed reading.
  EXPECT_FALSE(watch.busy_percent_now());
}

}  // namespace
}  // namespace tarnwick
