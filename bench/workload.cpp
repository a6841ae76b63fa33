/*
 * Builds run configurations and turns a processor count into a thread count. The official settings
 * are BenchmarkConfig's own defaults; the reduced ones override only size, samples and threads, so
 * depth and tile size stay the same in both.
 */
#include "bench/workload.h"

#include <algorithm>
#include <climits>

#include "sys/logical_processors.h"

namespace tarnwick {

const char* workload_name(Workload workload) {
  switch (workload) {
    case Workload::official:
      return "official";
    case Workload::quick:
      return "quick";
    case Workload::custom:
      return "custom";
    case Workload::core_map:
      return "core map";
  }
  return "custom";
}

int32_t multi_core_threads(unsigned logical_processors) {
  if (logical_processors == 0) return 1;
  // Capped so that the cast cannot turn negative.
  return static_cast<int32_t>(std::min<unsigned>(logical_processors, INT32_MAX));
}

int32_t multi_core_threads() {
  return multi_core_threads(processor_counts().usable);
}

BenchmarkConfig official_config(bool multi) {
  BenchmarkConfig config;
  config.thread_count = multi ? multi_core_threads() : 1;
  return config;
}

BenchmarkConfig quick_config(bool multi) {
  // 480 x 270 x 16 is 2,073,600 camera rays, 1/128 of the official 1920 x 1080 x 128.
  return reduced_config(480, 270, 16, multi ? multi_core_threads() : 1);
}

BenchmarkConfig reduced_config(int32_t width, int32_t height, int32_t samples, int32_t threads) {
  BenchmarkConfig config;
  config.width = width;
  config.height = height;
  config.samples_per_pixel = samples;
  config.thread_count = threads;
  return config;
}

}  // namespace tarnwick
