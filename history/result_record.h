// The one rule by which a finished run becomes a stored record, for the window and tarnwick-cli.
#pragma once

#include <string>

#include "bench/benchmark_engine.h"
#include "history/run_record.h"

namespace tarnwick {

// The record of `result` run on the processor `cpu`: the run's date, type, score, time and
// thread count; the resolution and samples of the official workload, whatever the run rendered.
RunRecord record_of_result(const RunResult& result, std::string cpu);

}  // namespace tarnwick
