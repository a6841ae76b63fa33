#include "bench/tile_work.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bench/image_check.h"

namespace tarnwick {
namespace {

BenchmarkConfig small_config() {
  BenchmarkConfig config = reduced_config(64, 48, 2);
  config.max_depth = 8;
  config.tile_size = 16;
  return config;
}

TEST(TileWork, CountsEveryTileOfAReducedImageTheSameWayTwice) {
  const BenchmarkConfig config = small_config();
  const std::vector<uint64_t> work = count_tile_work(config, 2, 0, 12);
  ASSERT_EQ(work.size(), 12u);
  EXPECT_EQ(count_tile_work(config, 2, 0, 12), work);
  EXPECT_EQ(count_tile_work(config, 2, 5, 7),
            std::vector<uint64_t>(work.begin() + 5, work.begin() + 7));
  const uint64_t paths = 16 * 16 * 2;
  for (size_t i = 0; i < work.size(); ++i) {
    // Every path traces at least its camera ray and at most max_depth segments.
    EXPECT_GE(work[i], paths) << i;
    EXPECT_LE(work[i], paths * 8) << i;
  }
  // Tiles differ: sky costs one segment a path, spheres and glass several.
  const auto [least, most] = std::minmax_element(work.begin(), work.end());
  EXPECT_GT(*most, *least * 3 / 2);
  // Out-of-range tiles are not counted.
  EXPECT_TRUE(count_tile_work(config, 2, 12, 20).empty());
}

TEST(TileWork, StoredTablesMatchARecount) {
  // The quick table is exact; the official one was counted at 8 samples and scaled by 16.
  struct Case {
    BenchmarkConfig config;
    size_t tiles;
    int32_t samples;
    uint64_t scale;
    std::vector<int32_t> recount;
  };
  // Tile 0 is sky: one segment per path, 1024 pixels x 16 (or 8 x 16) samples.
  EXPECT_EQ(tile_work_for(quick_config(false)).front(), 16384u);
  EXPECT_EQ(tile_work_for(official_config(false)).front(), 131072u);
  const Case cases[] = {{quick_config(false), 135, 16, 1, {0, 61, 100}},
                        {official_config(true), 2040, 8, 16, {0, 1290}}};
  for (const Case& c : cases) {
    const std::span<const uint32_t> table = tile_work_for(c.config);
    ASSERT_EQ(table.size(), c.tiles);
    for (const int32_t i : c.recount) {
      EXPECT_EQ(count_tile_work(c.config, c.samples, i, i + 1).front() * c.scale, table[i])
          << "tile " << i << " of " << c.tiles;
    }
  }
}

TEST(TileWork, OnlyTheOfficialAndQuickWorkloadsHaveATable) {
  EXPECT_EQ(tile_work_for(official_config(false)).size(), 2040u);
  EXPECT_EQ(tile_work_for(quick_config(true)).size(), 135u);
  BenchmarkConfig other = quick_config(false);
  other.max_depth = 49;
  EXPECT_TRUE(tile_work_for(other).empty());
  EXPECT_TRUE(tile_work_for(small_config()).empty());
}

}  // namespace
}  // namespace tarnwick
