// The shipped window: every run is the official workload, every result goes to the server set
// at build time.
#include "ui/run_profile.h"

namespace tarnwick {

BenchmarkConfig run_config(int32_t threads) {
  BenchmarkConfig config;  // 1920 x 1080, 128 samples, depth 50, 32-pixel tiles
  config.thread_count = threads;
  return config;
}

Endpoint leaderboard_target() {
  return leaderboard_endpoint();
}

bool frame_pacing_enabled() {
  return true;
}

bool renderer_yield_enabled() {
  return true;
}

bool idle_rest_enabled() {
  return true;
}

bool software_pacing_forced() {
  return false;
}

}  // namespace tarnwick
