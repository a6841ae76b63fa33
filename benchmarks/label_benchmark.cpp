// What the Multi-Core button's label costs in every frame of the window.
//
//   BM_LabelReadingTheCountsAfresh  the label made from the counts read from the system again
//                                   (read_processor_counts(): on Windows the processor records
//                                   fetched and parsed, on Linux the affinity read), as each
//                                   frame once did
//   BM_LabelFromTheMachineCount     the label made from std::thread::hardware_concurrency(),
//                                   the count each frame once read on Linux
//   BM_LabelFromTheKeptCounts       the label made from the counts read once at start-up
//                                   (processor_counts()), as each frame does now
//
// Compare the two under the same load, interleaved:
//   label_benchmark --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <thread>

#include "sys/logical_processors.h"
#include "ui/benchmark_controls.h"

namespace tarnwick {
namespace {

void BM_LabelReadingTheCountsAfresh(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui::multi_core_label(read_processor_counts().usable));
  }
}

void BM_LabelFromTheMachineCount(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui::multi_core_label(std::thread::hardware_concurrency()));
  }
}

void BM_LabelFromTheKeptCounts(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui::multi_core_label(processor_counts().usable));
  }
}

BENCHMARK(BM_LabelReadingTheCountsAfresh);
BENCHMARK(BM_LabelFromTheMachineCount);
BENCHMARK(BM_LabelFromTheKeptCounts);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
