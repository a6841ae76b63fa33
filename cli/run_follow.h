// While a run of tarnwick-cli renders: its progress on stderr and Ctrl-C.
#pragma once

#include <string>

#include "bench/benchmark_engine.h"

namespace tarnwick::cli {

// Waits for the run, drawing progress on stderr; turns Ctrl-C into a cancel request.
void follow_run(BenchmarkEngine& engine, const std::string& label);

}  // namespace tarnwick::cli
