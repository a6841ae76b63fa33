// One benchmark run from its start to its judged result, the same for the window and every
// command of tarnwick-cli: start_run starts it and hands back what the run holds while it runs;
// finish_run, once the engine is idle again, takes the result, judges the run and checks its
// image against the workload's known image.
#pragma once

#include <optional>
#include <string>

#include "bench/benchmark_engine.h"
#include "bench/run_quality.h"
#include "bench/run_result.h"
#include "bench/workload.h"

namespace tarnwick {

// What to run.
struct RunRequest {
  BenchmarkConfig config;
  Workload workload = Workload::official;  // whose known image the finished image must be
  std::optional<double> load_before;       // other programs' share of the CPU just before it
};

// A run in progress: what it runs, and what it holds until it is finished (whatever is held is
// let go when the object is).
class ActiveRun {
 public:
  ActiveRun(ActiveRun&&) noexcept = default;
  ActiveRun& operator=(ActiveRun&&) noexcept = default;

  const RunRequest& request() const { return request_; }

 private:
  friend ActiveRun start_run(BenchmarkEngine& engine, RunRequest request);
  explicit ActiveRun(RunRequest request) : request_(std::move(request)) {}

  RunRequest request_;
};

// A finished run: its result, the verdict on it and its image check.
struct FinishedRun {
  RunResult result;
  Workload workload = Workload::official;
  RunQuality quality;
  std::string image_sha256;                    // of the finished image
  std::optional<std::string> expected_sha256;  // the workload's known image; none for custom

  // true or false where the workload has a known image, nullopt where it has none.
  std::optional<bool> image_verified() const {
    if (!expected_sha256) return std::nullopt;
    return *expected_sha256 == image_sha256;
  }
  // A wrong image: this machine computed wrongly, and the run's time is no score.
  bool image_wrong() const { return image_verified() == false; }
};

// Starts `request` on `engine`, which must be idle.
ActiveRun start_run(BenchmarkEngine& engine, RunRequest request);

// Once `engine` is idle after `run`: its judged and checked result, or nullopt when the run was
// cancelled before it finished.
std::optional<FinishedRun> finish_run(BenchmarkEngine& engine, ActiveRun run);

}  // namespace tarnwick
