// What a window program runs and where it reports: the workload of every run, the leaderboard
// server and the frame loop's switches. Each program's main() passes one to the shell: the
// shipped program the default, official profile; the test programs a tiny workload.
#pragma once

#include <cstdint>
#include <functional>

#include "bench/workload.h"
#include "net/http_transport.h"
#include "run/benchmark_run.h"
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
  // The logical processors this process may use, read once at start-up (tests set their own; 0
  // stands for a system that cannot tell): a multi-core run has one worker for each.
  unsigned processors = processor_counts().usable;
  // What every run asks of the system while it runs (the machine and the screen kept awake) and
  // the power settings its verdict weighs (tests give their own).
  RunEnvironment environment = system_run_environment(PowerScope::machine_and_display);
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
  // Worker threads of a multi-core run: one per processor, at least 1.
  int32_t multi_core_run_threads() const { return multi_core_threads(processors); }
};

}  // namespace tarnwick
