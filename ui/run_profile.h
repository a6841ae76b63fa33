// What a window build runs and where it reports: the benchmark configuration of every run and
// the leaderboard server. The shipped program links the fixed official profile; the test suite
// links a tiny one into a second executable built from the same sources.
#pragma once

#include <cstdint>

#include "bench/benchmark_engine.h"
#include "net/http_transport.h"

namespace tarnwick {

// The configuration of a run with `threads` worker threads.
BenchmarkConfig run_config(int32_t threads);

// The leaderboard server the window fetches from and submits to.
Endpoint leaderboard_target();

// Whether the frame loop waits out the display period when vertical sync did not block.
bool frame_pacing_enabled();

// Whether a software rasteriser's threads are put below the benchmark's workers.
bool renderer_yield_enabled();

// Whether an idle window waits for events between frames instead of drawing every refresh.
bool idle_rest_enabled();

// Whether the frame loop paces its frames as for a software rasteriser whatever draws them.
bool software_pacing_forced();

}  // namespace tarnwick
