/*
 * Brackets an engine run with a power hold and two readings of the power settings, then judges it.
 * The ActiveRun from start_run goes to finish_run with the same engine, which packs result,
 * quality and image hashes.
 */
#include "run/benchmark_run.h"

#include <utility>

#include "bench/image_check.h"
#include "bench/tile_work.h"

namespace tarnwick {

RunEnvironment system_run_environment(PowerScope scope) {
  return RunEnvironment{system_power_requests(scope), [] { return read_power_settings(); }};
}

ActiveRun start_run(BenchmarkEngine& engine, RunRequest request,
                    const RunEnvironment& environment) {
  ActiveRun run(std::move(request), RunPowerHold(environment.power), environment.power_settings);
  // Read before the engine starts; finish_run appends the later reading behind it.
  if (run.read_power_settings_) run.power_settings_.push_back(run.read_power_settings_());
  engine.start(run.request_.config);
  return run;
}

std::optional<FinishedRun> finish_run(BenchmarkEngine& engine, ActiveRun run) {
  // Comes before the result check, so the hold is released even when there is no result.
  run.hold_.release();
  std::optional<RunResult> result = engine.take_result();
  if (!result) return std::nullopt;
  if (run.read_power_settings_) run.power_settings_.push_back(run.read_power_settings_());
  FinishedRun finished;
  finished.workload = run.request().workload;
  const RunConditions conditions{run.request().load_before, std::move(run.power_settings_),
                                 run.hold_.answers()};
  finished.quality = judge_run(result->recording, tile_work_for(result->config), conditions);
  finished.image_sha256 = image_sha256(engine.pixels());
  finished.expected_sha256 = expected_image_sha256(finished.workload);
  // Moved last, since judge_run above still reads the recording.
  finished.result = std::move(*result);
  return finished;
}

}  // namespace tarnwick
