// One benchmark run from its start to its judged result, the same for the window and every
// command of tarnwick-cli: start_run starts it and hands back what the run holds while it runs
// (the machine kept awake, in the window the screen kept on, on Windows full speed);
// finish_run, once the engine is idle again, gives those back, takes the result, judges the run
// with the power settings read at its start and end, and checks its image against the
// workload's known image.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bench/benchmark_engine.h"
#include "bench/run_quality.h"
#include "bench/run_result.h"
#include "bench/workload.h"
#include "sys/power_settings.h"
#include "sys/run_power.h"

namespace tarnwick {

// What to run.
struct RunRequest {
  BenchmarkConfig config;
  Workload workload = Workload::official;  // whose known image the finished image must be
  std::optional<double> load_before;       // other programs' share of the CPU just before it
};

// What a run asks of the system and reads from it around the run: front ends pass the
// system's, tests their own.
struct RunEnvironment {
  PowerRequests power;                            // held from start_run to the run's end
  std::function<PowerSettings()> power_settings;  // read at the start and at the end; empty: none
};

// This system's, keeping the machine (and with machine_and_display the screen) awake.
RunEnvironment system_run_environment(PowerScope scope);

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

// A run in progress: what it runs, and what it holds until it is finished (whatever is held is
// given back when the object goes, also when the run is cancelled or the program ends).
class ActiveRun {
 public:
  ActiveRun(ActiveRun&&) noexcept = default;
  ActiveRun& operator=(ActiveRun&&) noexcept = default;

  const RunRequest& request() const { return request_; }
  // What the system answered the run's power requests.
  const std::vector<PowerAnswer>& power_answers() const { return hold_.answers(); }

 private:
  friend ActiveRun start_run(BenchmarkEngine& engine, RunRequest request,
                             const RunEnvironment& environment);
  friend std::optional<FinishedRun> finish_run(BenchmarkEngine& engine, ActiveRun run);
  ActiveRun(RunRequest request, RunPowerHold hold, std::function<PowerSettings()> power_settings)
      : request_(std::move(request)),
        hold_(std::move(hold)),
        read_power_settings_(std::move(power_settings)) {}

  RunRequest request_;
  RunPowerHold hold_;
  std::function<PowerSettings()> read_power_settings_;
  std::vector<PowerSettings> power_settings_;  // read at the start, then at the end
};

// Starts `request` on `engine`, which must be idle, on the thread that will finish it: makes the
// environment's power requests and reads its power settings, then starts the engine.
ActiveRun start_run(BenchmarkEngine& engine, RunRequest request, const RunEnvironment& environment);

// Once `engine` is idle after `run`: gives back what the run held, then its judged and checked
// result, or nullopt when the run was cancelled before it finished.
std::optional<FinishedRun> finish_run(BenchmarkEngine& engine, ActiveRun run);

}  // namespace tarnwick
