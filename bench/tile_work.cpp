/*
 * Looks up the stored work of each tile for the two fixed workloads, and counts such work afresh
 * for a given configuration. The lookup compares the configuration with both workloads and returns
 * a view of a static table. The count renders tiles through a CountingWorld, which passes each hit
 * test on to the scene's world and adds one to its tally.
 */
#include "bench/tile_work.h"

#include "bench/image_check.h"
#include "render/scene.h"

namespace tarnwick {

namespace {

// Written by tarnwick-tile-work; see that tool for how each table was counted.
constexpr uint32_t kOfficialTileWork[] = {
#include "bench/tile_work_official.inc"
};
constexpr uint32_t kQuickTileWork[] = {
#include "bench/tile_work_quick.inc"
};

// Thread count is left out: it does not change a tile's work, so single-core and multi-core runs
// share one table.
bool same_workload(const BenchmarkConfig& a, const BenchmarkConfig& b) {
  return a.width == b.width && a.height == b.height && a.samples_per_pixel == b.samples_per_pixel &&
         a.max_depth == b.max_depth && a.tile_size == b.tile_size;
}

size_t tile_count_of(const BenchmarkConfig& config) {
  return make_tiles(config.width, config.height, config.tile_size).size();
}

// The world of a render, counting every ray segment tested against it.
class CountingWorld : public Hittable {
 public:
  explicit CountingWorld(const Hittable& world) : world_(world) {}
  bool hit(const Ray& r, const Interval& ray_t, HitRecord& rec) const override {
    ++segments;
    return world_.hit(r, ray_t, rec);
  }
  // Mutable because hit is const; not atomic, so an instance belongs to one thread.
  mutable uint64_t segments = 0;

 private:
  const Hittable& world_;
};

}  // namespace

std::span<const uint32_t> tile_work_for(const BenchmarkConfig& config) {
  // A table that does not match its workload's tiles (never counted yet) is not used.
  const auto table = [&](std::span<const uint32_t> work) {
    return work.size() == tile_count_of(config) ? work : std::span<const uint32_t>();
  };
  if (same_workload(config, official_config(false))) return table(kOfficialTileWork);
  if (same_workload(config, quick_config(false))) return table(kQuickTileWork);
  return {};
}

std::vector<uint64_t> count_tile_work(const BenchmarkConfig& config, int32_t samples, int32_t first,
                                      int32_t end) {
  const Scene scene = scene_for(config);
  const std::vector<Tile> tiles = make_tiles(config.width, config.height, config.tile_size);
  PixelBuffer scratch(config.width, config.height);
  std::vector<uint64_t> work;
  // The bounds are clamped to the tiles that exist, so a range wholly outside them gives an empty
  // result.
  for (int32_t i = std::max(first, 0); i < std::min<int32_t>(end, tiles.size()); ++i) {
    const Tile& t = tiles[i];
    // A new counter per tile starts each tally at zero.
    const CountingWorld counting(scene.world);
    render_tile(scratch, config.width, config.height, t.x, t.y, t.w, t.h, samples, config.max_depth,
                scene.camera, counting, tile_seed(t.index));
    work.push_back(counting.segments);
  }
  return work;
}

}  // namespace tarnwick
