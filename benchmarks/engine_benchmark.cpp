// Throughput of the workload and cost of the harness around it.
//
//   BM_Engine/threads:N    the real engine (run thread, pool, tile states, counters)
//   BM_BareLoop/threads:N  the same tiles on plain threads pulling indices from an atomic
//                          counter: the least any harness can add
//
// Each reports samples per second over a reduced image (480 x 270, 4 samples, depth 50), one
// run per repetition. The engine's speed-up (threads:N over threads:1) should be within 3 % of
// the bare loop's, and at one thread the engine's time over the bare loop's is the share spent
// outside render_tile. The machine's noise is larger than the harness, so compare medians of
// interleaved repetitions:
//   engine_benchmark --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/benchmark_engine.h"
#include "render/scene.h"

namespace tarnwick {
namespace {

BenchmarkConfig small_config(int threads) {
  return reduced_config(480, 270, 4, threads);
}

void report(benchmark::State& state, const BenchmarkConfig& config) {
  const double samples = double(config.width) * config.height * config.samples_per_pixel;
  state.counters["samples_per_s"] =
      benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Engine(benchmark::State& state) {
  const BenchmarkConfig config = small_config(static_cast<int>(state.range(0)));
  BenchmarkEngine engine;
  for (auto _ : state) {
    engine.start(config);
    while (engine.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The engine's own timed interval, the figure the score is made of.
    state.SetIterationTime(engine.take_result().value_or(RunResult{}).seconds);
  }
  report(state, config);
}

void BM_BareLoop(benchmark::State& state) {
  const BenchmarkConfig config = small_config(static_cast<int>(state.range(0)));
  const Scene scene = scene_for(config);
  const std::vector<Tile> tiles = make_tiles(config.width, config.height, config.tile_size);
  PixelBuffer pixels(config.width, config.height);

  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int32_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < config.thread_count; ++t) {
      threads.emplace_back([&] {
        for (int32_t i = next++; i < static_cast<int32_t>(tiles.size()); i = next++) {
          const Tile& tile = tiles[i];
          render_tile(pixels, config.width, config.height, tile.x, tile.y, tile.w, tile.h,
                      config.samples_per_pixel, config.max_depth, scene.camera, scene.world,
                      tile_seed(i));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, config);
}

void thread_counts(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1);
  if (multi_core_threads() > 1) b->Arg(multi_core_threads());
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(12);
  b->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Engine)->Apply(thread_counts);
BENCHMARK(BM_BareLoop)->Apply(thread_counts);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
