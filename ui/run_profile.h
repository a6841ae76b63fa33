// What a window program runs and where it reports: the workload of every run, the leaderboard
// server and the frame loop's switches. Each program's main() passes one to the shell: the
// shipped program the default, official profile; the test programs a tiny workload.
#pragma once

#include <cstdint>
#include <functional>

#include "bench/workload.h"
#include "net/http_transport.h"
#include "sys/logical_processors.h"

namespace tarnwick {

struct RunProfile {
  // Every run's image, samples, depth and tiles; its thread count is set per run.
  BenchmarkConfig workload = official_config(false);
  // Whose known image every finished image must be: the official workload's; none for a test's
  // custom one.
  Workload workload_kind = Workload::official;
  // The leaderboard server the window fetches from and submits to.
  Endpoint leaderboard = leaderboard_endpoint();
  // The machine's logical processors as reported, 0 when unknown (tests replace it).
  std::function<unsigned()> logical_processors = logical_processor_count;
  // Whether the frame loop waits out the display period when vertical sync did not block.
  bool frame_pacing = true;
  // Whether a software rasteriser's threads are put below the benchmark's workers.
  bool renderer_yield = true;
  // Whether an idle window waits for events between frames instead of drawing every refresh.
  bool idle_rest = true;
  // Whether the frame loop paces its frames as for a software rasteriser whatever draws them.
  bool software_pacing = false;
  // Called after each frame the window has drawn (tests count them); empty: nothing.
  std::function<void()> frame_drawn;

  // The configuration of a run with `threads` worker threads.
  BenchmarkConfig config_for(int32_t threads) const { return with_threads(workload, threads); }
  // The processors as reported, for the multi-core button's label.
  unsigned reported_processors() const { return logical_processors ? logical_processors() : 0; }
  // Worker threads of a multi-core run: the reported count, at least 1.
  int32_t multi_core_run_threads() const { return multi_core_threads(reported_processors()); }
};

}  // namespace tarnwick
