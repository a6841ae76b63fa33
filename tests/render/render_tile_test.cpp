/*
 * Renders small tiles of the built scene and inspects the bytes they leave in a PixelBuffer, then
 * tests the buffer's row copy and the conversion from light to bytes separately. The render tests
 * share one scene, set up once with a 64 x 36 camera, while each creates fresh buffers. A fresh
 * pixel has alpha 0 and a rendered one 255, which is how the tests tell where a tile wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render/scene.h"

namespace tarnwick {
namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

Rgba pixel(const PixelBuffer& buffer, int x, int y) {
  const uint32_t word = buffer.load_word(x, y);
  Rgba p;
  // Copying the word's bytes in memory order makes r the first stored byte on any byte order,
  // which shifting the word would not.
  std::memcpy(&p, &word, 4);
  return p;
}

class RenderTileTest : public ::testing::Test {
 protected:
  // The scene is built once for the suite, so tests must not change it. The camera's size has to
  // be set before initialize(), and it must match the 64 x 36 that render passes.
  static void SetUpTestSuite() {
    scene_ = new Scene(build_scene());
    scene_->camera.image_width = 64;
    scene_->camera.image_height = 36;
    scene_->camera.initialize();
  }
  static void TearDownTestSuite() { delete scene_; }

  void render(PixelBuffer& buffer, int x, int y, int w, int h, int spp, int depth, uint32_t seed) {
    render_tile(buffer, 64, 36, x, y, w, h, spp, depth, scene_->camera, scene_->world, seed);
  }

  static Scene* scene_;
};
Scene* RenderTileTest::scene_ = nullptr;

TEST_F(RenderTileTest, WritesOnlyTheTilesPixels) {
  PixelBuffer buffer(64, 36);
  render(buffer, 16, 8, 8, 4, 2, 5, 42);
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The tile at (16, 8) of size 8 x 4 covers columns 16 to 23 and rows 8 to 11.
      const bool inside = x >= 16 && x < 24 && y >= 8 && y < 12;
      EXPECT_EQ(pixel(buffer, x, y).a, inside ? 255 : 0) << x << ", " << y;
    }
  }
}

TEST_F(RenderTileTest, TileReachingPastTheEdgesIsClipped) {
  PixelBuffer buffer(64, 36);
  // Columns 48 to 79 are cut at 64 and rows 32 to 63 at 36.
  render(buffer, 48, 32, 32, 32, 1, 3, 7);  // covers 16 x 4 pixels of the image
  int written = 0;
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 64; ++x) written += pixel(buffer, x, y).a == 255;
  }
  EXPECT_EQ(written, 16 * 4);
}

TEST_F(RenderTileTest, SameSeedGivesSameBytesDifferentSeedDiffers) {
  PixelBuffer a(64, 36), b(64, 36), c(64, 36);
  render(a, 0, 16, 32, 16, 4, 10, 1234);
  render(b, 0, 16, 32, 16, 4, 10, 1234);
  render(c, 0, 16, 32, 16, 4, 10, 1235);
  // Snapshots also hold the pixels outside the tile, which are equal in all three buffers, so the
  // difference from seed 1235 comes from inside it.
  EXPECT_EQ(a.snapshot(), b.snapshot());
  EXPECT_NE(a.snapshot(), c.snapshot());
}

TEST_F(RenderTileTest, ZeroDepthOrZeroSamplesGiveOpaqueBlack) {
  for (const auto& [spp, depth] : {std::pair{4, 0}, std::pair{0, 50}}) {
    PixelBuffer buffer(64, 36);
    render(buffer, 0, 0, 64, 36, spp, depth, 42);
    for (int y = 0; y < 36; ++y) {
      for (int x = 0; x < 64; ++x) {
        const Rgba p = pixel(buffer, x, y);
        // The OR is 0 only if all three channels are 0. ASSERT stops at the first bad pixel
        // instead of reporting up to 2304.
        ASSERT_EQ(p.r | p.g | p.b, 0) << "spp " << spp << " depth " << depth;
        ASSERT_EQ(p.a, 255);
      }
    }
  }
}

TEST(PixelBuffer, CopiesARangeOfRowsClippedToTheImage) {
  PixelBuffer buffer(3, 4);
  // Red holds the column and green the row, so a row copied from the wrong place is noticed.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x)
      buffer.store(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9, 255);
  }
  const std::vector<uint8_t> whole = buffer.snapshot();
  const struct {
    int32_t first, count, copied, from_row;
  } cases[] = {
      {1, 2, 2, 1},   // rows 1 and 2
      {0, 4, 4, 0},   // the whole image
      {3, 5, 1, 3},   // past the bottom: only row 3
      {-2, 3, 1, 0},  // above the top: only row 0
      {4, 1, 0, 0},   // below the image
      {2, 0, 0, 0},   // no rows
      {-5, 100, 4, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> rows(3 * 4 * 4 + 4, 0xEE);  // one word more, to see overruns
    EXPECT_EQ(buffer.copy_rows_to(rows.data(), c.first, c.count), c.copied)
        << c.first << " + " << c.count;
    // For first 3 and count 5, one row is copied: 12 bytes, compared with the image from byte 36.
    // Clipping at the top likewise puts row 0 at the start of the output, without a gap for the
    // missing rows.
    const size_t bytes = static_cast<size_t>(c.copied) * 3 * 4;
    EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + bytes,
                           whole.begin() + static_cast<size_t>(c.from_row) * 3 * 4))
        << c.first << " + " << c.count;
    EXPECT_TRUE(std::all_of(rows.begin() + bytes, rows.end(), [](uint8_t b) { return b == 0xEE; }))
        << "nothing written past the rows, " << c.first << " + " << c.count;
  }
}

TEST(ChannelToByte, AppliesGammaTwoThenClampsAndTruncates) {
  // The largest double below 0.25: its root times 256 falls just short of 128 and truncates to
  // 127.
  const double quarter_below = std::nextafter(0.25, 0.0);
  // This square is exact in a double, so its root is exactly 255/256 and gives byte 255; the next
  // smaller double gives 254.
  const double top = (255.0 / 256.0) * (255.0 / 256.0);  // about 0.99220
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double channel, factor;
    uint8_t byte;
  } cases[] = {
      {0.25, 1.0, 128},  // sqrt 0.5: the gamma step, not 64
      {quarter_below, 1.0, 127},
      {1.0, 0.25, 128},  // the factor applies before the square root
      {0.5, 1.0, 181},
      {top, 1.0, 255},
      {std::nextafter(top, 0.0), 1.0, 254},
      {1.0, 1.0, 255},    // sqrt 1 would give 256: the 0.999 clamp keeps it at 255
      {4.0, 1.0, 255},    // brighter than white
      {1e300, 1.0, 255},  // however bright
      {std::numeric_limits<double>::infinity(), 1.0, 255},
      {0.0, 1.0, 0},
      {-0.5, 1.0, 0},
      {nan, 1.0, 0},
      {1.0 / 65536.0, 1.0, 1},  // sqrt is 1/256
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channel_to_byte(c.channel, c.factor), c.byte) << c.channel << " x " << c.factor;
  }
}

}  // namespace
}  // namespace tarnwick
