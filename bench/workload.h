// What a run renders and with how many worker threads: the configuration of a run, the fixed
// workloads, and the one rule that turns the machine's processor count into a thread count.
#pragma once

#include <cstdint>

namespace tarnwick {

struct BenchmarkConfig {
  int32_t samples_per_pixel = 128;  // camera rays averaged per pixel
  int32_t max_depth = 50;           // most intersection tests per path
  int32_t tile_size = 32;           // edge of a square tile, pixels
  int32_t thread_count = 1;         // worker threads in the pool, at least 1
  int32_t width = 1920;             // image width, pixels
  int32_t height = 1080;            // image height, pixels
};

enum class Workload {
  official,  // the benchmark itself: comparable with every other machine
  quick,     // a fixed reduced image for smoke tests: not comparable
  custom,    // caller-chosen size, samples or depth: not comparable
  core_map,  // the small image of each processor's run in `tarnwick-cli cores`: not comparable
};

const char* workload_name(Workload workload);

// Worker threads of a multi-core run for a process that may use `logical_processors` (0 when
// the system cannot tell): that many, at least 1. Only a run's thread count goes through this
// rule; what the machine reports is shown as it is.
int32_t multi_core_threads(unsigned logical_processors);
// The same for this process: one worker per processor it may use (processor_counts().usable).
int32_t multi_core_threads();

// The official workload: 1920 x 1080, 128 samples, depth 50, 32-pixel tiles; one worker thread,
// or with `multi` one per logical processor this process may use.
BenchmarkConfig official_config(bool multi);

// The quick smoke test: the official workload at 480 x 270 and 16 samples.
BenchmarkConfig quick_config(bool multi);

// The official workload reduced to `width` x `height` pixels at `samples` per pixel, on
// `threads` workers: the same scene, depth and tiles, a smaller image.
BenchmarkConfig reduced_config(int32_t width, int32_t height, int32_t samples, int32_t threads = 1);

// `config` with `threads` worker threads.
inline BenchmarkConfig with_threads(BenchmarkConfig config, int32_t threads) {
  config.thread_count = threads;
  return config;
}

}  // namespace tarnwick
