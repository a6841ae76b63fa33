#include "run/benchmark_run.h"

#include <utility>

#include "bench/image_check.h"
#include "bench/tile_work.h"

namespace tarnwick {

ActiveRun start_run(BenchmarkEngine& engine, RunRequest request) {
  engine.start(request.config);
  return ActiveRun(std::move(request));
}

std::optional<FinishedRun> finish_run(BenchmarkEngine& engine, ActiveRun run) {
  std::optional<RunResult> result = engine.take_result();
  if (!result) return std::nullopt;
  FinishedRun finished;
  finished.workload = run.request().workload;
  finished.quality =
      judge_run(result->recording, tile_work_for(result->config), run.request().load_before);
  finished.image_sha256 = image_sha256(engine.pixels());
  finished.expected_sha256 = expected_image_sha256(finished.workload);
  finished.result = std::move(*result);
  return finished;
}

}  // namespace tarnwick
