/*
 * Builds the benchmark world and renders tiles of it. render_tile sends jittered camera rays
 * through ray_color, which follows bounces recursively by asking the material at each hit to
 * scatter, and channel_to_byte turns the summed light into stored bytes. Pixel jitter and material
 * scattering draw from one generator per tile, so adding, dropping or reordering a draw changes
 * the pixels that follow.
 */
#include "render/scene.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "render/checker_board.h"
#include "render/dielectric.h"
#include "render/emissive.h"
#include "render/lambertian.h"
#include "render/metal.h"
#include "render/sphere.h"

namespace tarnwick {

namespace {

// Distance in the x-z plane, the test that keeps small spheres clear of the large ones.
bool clear_of(const Vec3& center, double px, double pz) {
  const double dx = center.x - px;
  const double dz = center.z - pz;
  return std::sqrt(dx * dx + dz * dz) > 0.9;
}

}  // namespace

Scene build_scene() {
  Scene scene;
  HittableList& world = scene.world;

  world.add(std::make_shared<Sphere>(
      Vec3(0, -1000, 0), 1000,
      std::make_shared<CheckerBoard>(Vec3(0.9, 0.9, 0.9), Vec3(0.2, 0.2, 0.2), 1.0)));

  Rng rng(42);
  for (int a = -11; a < 11; ++a) {
    for (int b = -11; b < 11; ++b) {
      // These three draws come before the clearance test, so a skipped cell still consumes them,
      // but no material draws.
      const double choose = random_double(rng);
      const double z = b + 0.9 * random_double(rng);
      const double x = a + 0.9 * random_double(rng);
      const Vec3 center(x, 0.2, z);
      if (!(clear_of(center, 4, 0) && clear_of(center, 0, 0) && clear_of(center, -4, 0))) {
        continue;
      }

      std::shared_ptr<Material> material;
      // Roughly 65% matte, 20% metal and 15% glass.
      if (choose < 0.65) {
        double d[6];
        for (double& v : d) v = random_double(rng);
        material = std::make_shared<Lambertian>(Vec3(d[2] * d[5], d[1] * d[4], d[0] * d[3]));
      } else if (choose >= 0.85) {
        material = std::make_shared<Dielectric>(1.5);
      } else {
        // Named draws fix the order, which C++ leaves open for constructor arguments; the first
        // goes to blue.
        const double m1 = random_double(rng, 0.5, 1);
        const double m2 = random_double(rng, 0.5, 1);
        const double m3 = random_double(rng, 0.5, 1);
        const double fuzz = random_double(rng, 0, 0.5);
        material = std::make_shared<Metal>(Vec3(m3, m2, m1), fuzz);
      }
      world.add(std::make_shared<Sphere>(center, 0.2, std::move(material)));
    }
  }

  world.add(std::make_shared<Sphere>(Vec3(0, 1, 0), 1.0, std::make_shared<Dielectric>(1.5)));
  world.add(std::make_shared<Sphere>(Vec3(-4, 1, 0), 1.0,
                                     std::make_shared<Lambertian>(Vec3(0.4, 0.2, 0.1))));
  world.add(std::make_shared<Sphere>(Vec3(4, 1, 0), 1.0,
                                     std::make_shared<Metal>(Vec3(0.7, 0.6, 0.5), 0.0)));
  world.add(
      std::make_shared<Sphere>(Vec3(0, 3.5, -2), 0.5, std::make_shared<Emissive>(Vec3(4, 2, 0.5))));

  scene.camera = Camera{};
  scene.camera.initialize();
  return scene;
}

Vec3 ray_color(const Ray& r, const Hittable& world, int depth, Rng& rng) {
  if (depth <= 0) return {0, 0, 0};

  HitRecord rec;
  // Starting at 0.001 keeps a scattered ray from hitting, through rounding, the surface it has
  // just left.
  if (world.hit(r, Interval{0.001, 1e30}, rec)) {
    const Vec3 emitted = rec.material->emitted();
    Ray scattered;
    Vec3 attenuation;
    if (rec.material->scatter(r, rec, attenuation, scattered, rng)) {
      return emitted + attenuation * ray_color(scattered, world, depth - 1, rng);
    }
    return emitted;
  }

  // Maps the direction's y from [-1, 1] to [0, 1]: straight down gives white, level (0.75, 0.85,
  // 1.0), straight up (0.5, 0.7, 1.0).
  const double s = 0.5 * (unit_vector(r.direction).y + 1.0);
  return (1.0 - s) * Vec3(1.0, 1.0, 1.0) + s * Vec3(0.5, 0.7, 1.0);
}

uint8_t channel_to_byte(double channel, double factor) {
  double v = channel * factor;
  // Written as a negation so that NaN also becomes 0; it would pass through clamp and make the
  // cast undefined.
  if (!(v > 0.0)) v = 0.0;
  // A value of 0.25 gives 0.5 and byte 128; the 0.999 cap gives 255.744, truncated to 255, where
  // 1.0 would give 256 and not fit.
  const double g = std::clamp(std::sqrt(v), 0.0, 0.999);
  return static_cast<uint8_t>(g * 256);
}

void render_tile(PixelBuffer& pixels, int32_t width, int32_t height, int32_t tile_x, int32_t tile_y,
                 int32_t tile_w, int32_t tile_h, int32_t samples_per_pixel, int32_t max_depth,
                 const Camera& camera, const Hittable& world, uint32_t seed) {
  Rng rng(seed);
  // Clipped to the image, and to the buffer so a mismatched caller cannot write outside it.
  const int32_t x_end = std::min({width, tile_x + tile_w, pixels.width()});
  const int32_t y_end = std::min({height, tile_y + tile_h, pixels.height()});
  const double factor = 1.0 / samples_per_pixel;

  for (int32_t y = std::max(tile_y, 0); y < y_end; ++y) {
    for (int32_t x = std::max(tile_x, 0); x < x_end; ++x) {
      Vec3 sum(0, 0, 0);
      for (int32_t s = 0; s < samples_per_pixel; ++s) {
        // Offsets lie in [-0.5, 0.5) around the pixel's centre; the vertical one is drawn first.
        const double oy = random_double(rng) - 0.5;
        const double ox = random_double(rng) - 0.5;
        sum += ray_color(camera.get_ray(x, y, ox, oy), world, max_depth, rng);
      }
      pixels.store(x, y, channel_to_byte(sum.x, factor), channel_to_byte(sum.y, factor),
                   channel_to_byte(sum.z, factor), 255);
    }
  }
}

}  // namespace tarnwick
