// tarnwick-tile-work: counts each tile's share of the work of the official or the quick workload
// and writes it as the table that bench/tile_work.cpp includes:
//
//   tarnwick-tile-work quick > bench/tile_work_quick.inc
//   tarnwick-tile-work official [--samples N] [--threads N] > bench/tile_work_official.inc
//
// The work of a tile is the number of ray segments traced while rendering it, each an
// intersection test against every sphere. The quick workload is counted at its own 16 samples
// per pixel, so its table is exact. Counting the official workload at its 128 samples costs as
// much as a whole official run; by default it is counted at 8 samples per pixel and scaled by
// 128 / 8. That is an approximation: a tile of 1024 pixels then still traces 8,192 paths. Counting
// the quick image at 2 samples (2,048 paths a tile) instead of its 16 put its tiles a median
// 0.6 % (90th percentile 2 %, at most 3.3 %) from the exact count, and four times the paths
// halve that: far below the differences between tiles (sky against glass, up to ten times)
// that the table is there to capture.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/image_check.h"
#include "bench/tile_work.h"

namespace {

using namespace tarnwick;

int usage() {
  std::fprintf(stderr, "usage: tarnwick-tile-work official|quick [--samples N] [--threads N]\n");
  return 2;
}

bool parse_positive(const char* text, int32_t& value) {
  const std::string_view view(text);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  return error == std::errc() && end == view.data() + view.size() && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string workload = argv[1];
  if (workload != "official" && workload != "quick") return usage();
  const BenchmarkConfig config =
      workload == "official" ? official_config(false) : quick_config(false);
  int32_t samples = workload == "official" ? 8 : config.samples_per_pixel;
  int32_t threads = multi_core_threads();
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return usage();
    int32_t& target = flag == "--samples" ? samples : threads;
    if ((flag != "--samples" && flag != "--threads") || !parse_positive(argv[++i], target)) {
      return usage();
    }
  }
  if (config.samples_per_pixel % samples != 0) {
    std::fprintf(stderr, "tarnwick-tile-work: --samples must divide %d\n",
                 config.samples_per_pixel);
    return 2;
  }

  const int32_t tile_count =
      static_cast<int32_t>(make_tiles(config.width, config.height, config.tile_size).size());
  std::vector<uint64_t> work(static_cast<size_t>(tile_count));
  std::atomic<int32_t> next{0};
  std::vector<std::thread> pool;
  for (int32_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int32_t i = next++; i < tile_count; i = next++) {
        work[i] = count_tile_work(config, samples, i, i + 1).front();
      }
    });
  }
  for (std::thread& thread : pool) thread.join();

  const uint64_t scale = static_cast<uint64_t>(config.samples_per_pixel / samples);
  std::printf(
      "// Ray segments traced per tile of the %s workload (%d x %d, %d samples, depth %d, "
      "%d-pixel tiles),\n// counted by tarnwick-tile-work at %d samples per pixel%s.\n",
      workload.c_str(), config.width, config.height, config.samples_per_pixel, config.max_depth,
      config.tile_size, samples,
      scale == 1 ? "" : (" and scaled by " + std::to_string(scale)).c_str());
  for (int32_t i = 0; i < tile_count; ++i) {
    const uint64_t value = std::min<uint64_t>(work[i] * scale, UINT32_MAX);
    std::printf("%llu,%s", static_cast<unsigned long long>(value), i % 10 == 9 ? "\n" : " ");
  }
  std::printf("\n");
  return 0;
}
