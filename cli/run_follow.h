// While a run of tarnwick-cli renders: waiting for it with Ctrl-C watched, and its progress on
// stderr.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "bench/benchmark_engine.h"

namespace tarnwick::cli {

// Waits until the run in progress on `engine` has ended, looking every `spacing`: a Ctrl-C asks
// the run to cancel (once) and calls `on_cancel`; otherwise `tick`, if given, is called at each
// look. Returns whether the run was cancelled.
bool wait_for_run(BenchmarkEngine& engine, std::chrono::milliseconds spacing,
                  const std::function<void()>& tick = {},
                  const std::function<void()>& on_cancel = {});

// Waits for the run, drawing its progress on stderr; turns Ctrl-C into a cancel request.
void follow_run(BenchmarkEngine& engine, const std::string& label);

}  // namespace tarnwick::cli
