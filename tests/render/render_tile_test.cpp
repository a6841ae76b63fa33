#include <gtest/gtest.h>

#include <cstring>

#include "render/scene.h"

namespace tarnwick {
namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

Rgba pixel(const PixelBuffer& buffer, int x, int y) {
  const uint32_t word = buffer.load_word(x, y);
  Rgba p;
  std::memcpy(&p, &word, 4);
  return p;
}

class RenderTileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scene_ = new Scene(build_scene());
    scene_->camera.image_width = 64;
    scene_->camera.image_height = 36;
    scene_->camera.initialize();
  }
  static void TearDownTestSuite() { delete scene_; }

  void render(PixelBuffer& buffer, int x, int y, int w, int h, int spp, int depth,
              uint32_t seed) {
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
      const bool inside = x >= 16 && x < 24 && y >= 8 && y < 12;
      EXPECT_EQ(pixel(buffer, x, y).a, inside ? 255 : 0) << x << ", " << y;
    }
  }
}

TEST_F(RenderTileTest, TileReachingPastTheEdgesIsClipped) {
  PixelBuffer buffer(64, 36);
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
        ASSERT_EQ(p.r | p.g | p.b, 0) << "spp " << spp << " depth " << depth;
        ASSERT_EQ(p.a, 255);
      }
    }
  }
}

TEST_F(RenderTileTest, SkyPixelsFollowTheGammaConversion) {
  // The upper-left pixel shows only sky: close to the gradient, converted with gamma 2.
  PixelBuffer buffer(64, 36);
  render(buffer, 0, 0, 1, 1, 8, 50, 42);
  const Rgba p = pixel(buffer, 0, 0);
  EXPECT_GT(p.b, 250);
  EXPECT_LT(p.r, p.g);
  EXPECT_LT(p.g, p.b);
}

}  // namespace
}  // namespace tarnwick
