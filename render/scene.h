// The fixed benchmark scene and the rendering of one tile.
#pragma once

#include <cstdint>

#include "render/camera.h"
#include "render/hittable.h"
#include "render/pixel_buffer.h"
#include "render/rng.h"

namespace tarnwick {

struct Scene {
  HittableList world;
  Camera camera;  // the default camera, initialised by build_scene
};

// The benchmark world (482 spheres generated from seed 42) and its camera at 1920 x 1080.
Scene build_scene();

// Linear radiance along r, following at most depth bounces.
Vec3 ray_color(const Ray& r, const Hittable& world, int depth, Rng& rng);

// A pixel's channel, the sum of its samples' radiance times factor (1 / samples), as the
// display byte: gamma 2 (square root), clamped to [0, 0.999], times 256 truncated; not a
// number and negatives give 0.
uint8_t channel_to_byte(double channel, double factor);

// Renders every sample of the tile's pixels (clipped to the image) into pixels. The tile's
// random numbers come from a generator seeded with seed alone.
void render_tile(PixelBuffer& pixels, int32_t width, int32_t height, int32_t tile_x, int32_t tile_y,
                 int32_t tile_w, int32_t tile_h, int32_t samples_per_pixel, int32_t max_depth,
                 const Camera& camera, const Hittable& world, uint32_t seed);

}  // namespace tarnwick
