// Each tile's fixed share of a workload's work. Every run traces the same paths through the same
// tiles, so the work of a tile can be counted once, by the tarnwick-tile-work tool, and kept in
// the tree; a run's recorded tile times then give its throughput over time. The counting path
// is separate from the engine and never runs during a benchmark.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bench/benchmark_engine.h"

namespace tarnwick {

// The counted work of each tile, in tile order, of the official or the quick workload (any
// thread count); empty for any other configuration.
std::span<const uint32_t> tile_work_for(const BenchmarkConfig& config);

// The ray segments traced (each one an intersection test against every sphere of the scene)
// while rendering the tiles [first, end) of config at `samples` samples per pixel, in tile order.
// Renders into a scratch image, on the calling thread.
std::vector<uint64_t> count_tile_work(const BenchmarkConfig& config, int32_t samples, int32_t first,
                                      int32_t end);

}  // namespace tarnwick
