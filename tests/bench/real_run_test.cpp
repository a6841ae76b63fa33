// Real runs beside real disturbances: busy-looping processes, and the run's own process stopped
// and resumed. Timing-sensitive, so CTest runs them alone. A shared machine is never quiet, so
// nothing here asserts that a real run is clean.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchmark_engine.h"
#include "bench/tile_work.h"
#include "sys/run_counters.h"
#include "tests/support/busy_children.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

BenchmarkConfig small_config(int32_t threads) {
  BenchmarkConfig config = reduced_config(160, 96, 6, threads);
  config.max_depth = 10;
  config.tile_size = 16;
  return config;
}

// The CPU time a process has used so far, seconds.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const auto process = parse_process_stat(text.str(), static_cast<uint64_t>(sysconf(_SC_CLK_TCK)));
  return process ? process->cpu_seconds : 0.0;
}

double own_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double all_cpu_seconds(const SystemTimes& before, const SystemTimes& after) {
  return static_cast<double>((after.kernel - before.kernel) + (after.user - before.user)) * 1e-7;
}

double busy_cpu_seconds(const SystemTimes& before, const SystemTimes& after) {
  return all_cpu_seconds(before, after) - static_cast<double>(after.idle - before.idle) * 1e-7;
}

using test_support::BusyChildren;

// The CPU time the children have used so far.
double cpu_seconds_of(const BusyChildren& children) {
  double total = 0.0;
  for (const pid_t pid : children.pids()) total += process_cpu_seconds(pid);
  return total;
}

TEST(RealRun, BusyProcessesBesideTheRunAreNamedAsOtherLoad) {
  const BusyChildren busy(2);
  std::this_thread::sleep_for(200ms);  // let them be scheduled before the run

  BenchmarkEngine engine;
  const double children_before = cpu_seconds_of(busy);
  const double own_before = own_cpu_seconds();
  const std::optional<SystemTimes> times_before = read_system_times();
  engine.start(small_config(multi_core_threads()));
  // A run that hangs fails here instead of waiting for the suite's time-out.
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (engine.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  if (engine.running()) {
    engine.cancel();
    FAIL() << "the run did not finish within 300 s";
  }
  const std::optional<SystemTimes> times_after = read_system_times();
  const double own_used = own_cpu_seconds() - own_before;
  const double children_used = cpu_seconds_of(busy) - children_before;
  const std::optional<RunResult> result = engine.take_result();
  ASSERT_TRUE(result);
  ASSERT_TRUE(times_before && times_after);

  const RunQuality quality = judge_run(result->recording, {}, std::nullopt);
  ASSERT_TRUE(quality.other_load_percent);
  const double all = all_cpu_seconds(*times_before, *times_after);
  const double children_share = children_used / all * 100.0;
  // Whatever else runs on this shared machine is other load too: the tolerance widens by it.
  const double background_share =
      std::max(0.0, busy_cpu_seconds(*times_before, *times_after) - children_used - own_used) /
      all * 100.0;
  std::printf("run %.2f s: reported other load %.1f %%, children %.1f %%, background %.1f %%\n",
              result->seconds, *quality.other_load_percent, children_share, background_share);
  EXPECT_GT(children_share, 5.0) << "the children hardly ran";
  EXPECT_NEAR(*quality.other_load_percent, children_share + background_share, 10.0);
  EXPECT_NEAR(*quality.other_load_percent, children_share, 10.0 + background_share);
  EXPECT_FALSE(quality.clean);
  ASSERT_FALSE(quality.reasons.empty());
  EXPECT_EQ(quality.reasons[0].text.rfind("other programs used ", 0), 0u)
      << quality.reasons[0].text;
}

// One run stopped at half duty in the second half of its work, in a forked child.
struct StoppedRun {
  bool finished = false;       // the child ran, reported and was measured
  double running_share = 0.0;  // of the cycle, the share the child was resumed
  double cpu_change = 0.0;     // the child's CPU time, last quarter against the first, percent
  double drift = 0.0;          // the reported throughput drift, percent
  bool clean = true;
  std::string text;  // what the child reported
};

StoppedRun stopped_run(const BenchmarkConfig& config, const std::vector<uint32_t>& work) {
  StoppedRun attempt;
  int ready[2], report[2];
  if (pipe(ready) != 0 || pipe(report) != 0) return attempt;
  const pid_t child = fork();
  if (child == 0) {
    // The run, in a process of its own that the test can stop. It tells when half of the work
    // is done: tiles are taken in order, so the tiles before the count of those done are
    // (nearly) the ones done.
    BenchmarkEngine engine;
    engine.start(config);
    uint64_t total_work = 0;
    for (const uint32_t w : work) total_work += w;
    bool told = false;
    double start = 0.0;  // the timed interval's start, on the steady clock
    while (engine.running()) {
      const auto now = std::chrono::steady_clock::now();
      const RunProgress progress = engine.progress_at(
          std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
      if (start == 0.0 && progress.elapsed_seconds > 0.0) {
        start = std::chrono::duration<double>(now.time_since_epoch()).count() -
                progress.elapsed_seconds;
      }
      uint64_t done_work = 0;
      for (int32_t i = 0; i < progress.tiles_done && i < static_cast<int32_t>(work.size()); ++i) {
        done_work += work[i];
      }
      if (!told && done_work * 2 >= total_work) {
        const char half = 'h';
        (void)!write(ready[1], &half, 1);
        told = true;
      }
      std::this_thread::sleep_for(1ms);
    }
    const std::optional<RunResult> result = engine.take_result();
    if (!result) _exit(1);
    const RunQuality quality = judge_run(result->recording, work, std::nullopt);
    char line[1024];
    const int length = std::snprintf(line, sizeof line, "%d %.3f %.6f %.9f %s", quality.clean,
                                     quality.drift_percent.value_or(1e9), result->seconds, start,
                                     format_quality_line(quality).c_str());
    (void)!write(report[1], line, static_cast<size_t>(std::min<int>(length, sizeof line - 1)));
    _exit(0);
  }
  close(report[1]);
  close(ready[1]);

  // The child's CPU time on the steady clock, sampled all along. From half of the work on it is
  // stopped for half of every 50 ms, to the end. This thread asks for a higher priority (granted
  // to root, as on CI), so that it wakes up on time to resume the run; the duty cycle actually
  // kept is measured.
  (void)setpriority(PRIO_PROCESS, 0, -15);
  using Clock = std::chrono::steady_clock;
  const auto now_seconds = [] {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
  };
  std::vector<std::pair<double, double>> cpu_samples;  // (steady seconds, child CPU seconds)
  Clock::duration stopped{}, resumed{};
  bool cycling = false;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    cpu_samples.emplace_back(now_seconds(), process_cpu_seconds(child));
    if (!cycling) {
      pollfd half{ready[0], POLLIN, 0};
      cycling = poll(&half, 1, 0) == 1;
      if (!cycling) std::this_thread::sleep_for(5ms);
      continue;
    }
    const auto stop_at = Clock::now();
    kill(child, SIGSTOP);
    std::this_thread::sleep_for(25ms);
    const auto resume_at = Clock::now();
    kill(child, SIGCONT);
    std::this_thread::sleep_for(25ms);
    stopped += resume_at - stop_at;
    resumed += Clock::now() - resume_at;
  }
  close(ready[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !cycling) return attempt;
  const double running_share =
      std::chrono::duration<double>(resumed) / std::chrono::duration<double>(stopped + resumed);
  char text[1024] = {};
  const ssize_t got = read(report[0], text, sizeof text - 1);
  close(report[0]);
  if (got <= 0) return attempt;
  int clean = 1;
  double drift = 0, seconds = 0, start = 0;
  if (std::sscanf(text, "%d %lf %lf %lf", &clean, &drift, &seconds, &start) != 4) return attempt;

  // The CPU time the child got in the first and the last quarter of its run. On a shared
  // machine other programs change it too, so the reported drift is held against what the child
  // actually got, and that must show the cycle.
  const auto cpu_at = [&](double t) {
    for (size_t i = 1; i < cpu_samples.size(); ++i) {
      const auto [t1, c1] = cpu_samples[i];
      const auto [t0, c0] = cpu_samples[i - 1];
      if (t1 >= t) return t1 > t0 ? c0 + (c1 - c0) * (t - t0) / (t1 - t0) : c1;
    }
    return cpu_samples.back().second;
  };
  const double quarter = seconds / 4;
  const double first = cpu_at(start + quarter) - cpu_at(start);
  const double last = cpu_at(start + seconds) - cpu_at(start + seconds - quarter);
  if (!(first > 0.0)) return attempt;
  const double cpu_change = (last / first - 1.0) * 100.0;
  std::printf(
      "running %.0f %% of the second half; the child's CPU time %+.0f %% from the first "
      "quarter to the last; %s\n",
      running_share * 100.0, cpu_change, text);
  attempt = {true, running_share, cpu_change, drift, clean != 0, text};
  return attempt;
}

TEST(RealRun, StoppedAtHalfDutyInItsSecondHalfHalvesTheThroughput) {
  if (kThreadSanitizer) {
    GTEST_SKIP() << "a forked child may not start threads under ThreadSanitizer";
  }
  BenchmarkConfig config = small_config(1);
  config.samples_per_pixel = 16;
  // The tile work of this image, counted as the tool counts it.
  const std::vector<uint64_t> counted =
      count_tile_work(config, config.samples_per_pixel, 0, 1 << 30);
  const std::vector<uint32_t> work(counted.begin(), counted.end());

  // Other programs on a shared machine change a run's speed from second to second by as much as
  // the cycle does; a run in which they did is tried again, up to three times.
  StoppedRun run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    run = stopped_run(config, work);
    ASSERT_TRUE(run.finished) << "attempt " << attempt;
    if (std::abs(run.drift - run.cpu_change) <= 15.0 && run.cpu_change < -25.0) break;
  }
  EXPECT_NEAR(run.running_share, 0.5, 0.1) << "the cycle was not kept";
  EXPECT_LT(run.cpu_change, -25.0) << "the cycle did not show in the child's CPU time";
  EXPECT_NEAR(run.drift, run.cpu_change, 15.0) << run.text;
  EXPECT_FALSE(run.clean) << run.text;
  EXPECT_NE(run.text.find("throughput fell"), std::string::npos) << run.text;
}

}  // namespace
}  // namespace tarnwick
