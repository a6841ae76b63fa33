// A finished run as one value, handed over by the engine (BenchmarkEngine::take_result) and
// passed on whole to whatever judges, prints, stores or submits it.
#pragma once

#include <cstdint>
#include <string>

#include "bench/run_quality.h"
#include "bench/workload.h"
#include "common/run_type.h"

namespace tarnwick {

struct RunResult {
  BenchmarkConfig config;  // what it rendered, and with how many worker threads
  int32_t score = 0;       // score_for_seconds(seconds)
  double seconds = 0.0;    // the timed interval
  std::string date;        // local finish time, "%Y-%m-%dT%H:%M:%S"
  RunRecording recording;  // what was recorded while it ran

  int32_t threads() const { return config.thread_count; }
  RunType type() const { return run_type_for_threads(config.thread_count); }
};

}  // namespace tarnwick
