/*
 * Checks the fixed benchmark scene and the colours that rays bring back from it. The scene tests
 * rely on the order of the object list: the ground at index 0, small spheres at 1 to 477 and four
 * large ones at 478 to 481. Each test builds the scene anew, so the exact counts and positions
 * also show that building is repeatable. The ray tests then cover the simplest ends of a path: no
 * depth left, the sky and the light.
 */
#include "render/scene.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "render/dielectric.h"
#include "render/emissive.h"
#include "render/lambertian.h"
#include "render/metal.h"
#include "render/sphere.h"

namespace tarnwick {
namespace {

// Throws if the index is out of range or the object is not a Sphere, which fails the calling test.
// The reference points into the scene, so the scene must outlive it.
const Sphere& sphere_at(const Scene& scene, size_t i) {
  return dynamic_cast<const Sphere&>(*scene.world.objects.at(i));
}

TEST(BuildScene, HoldsGroundSmallSpheresAndLargeSpheresInOrder) {
  const Scene scene = build_scene();
  // One ground sphere, 477 small and 4 large ones. The small ones come from a 22 x 22 grid, 484
  // cells, less the 7 skipped cells. ASSERT, because the indexes below depend on this size.
  ASSERT_EQ(scene.world.objects.size(), 482u);

  const Sphere& ground = sphere_at(scene, 0);
  EXPECT_EQ(ground.radius, 1000.0);
  EXPECT_EQ(ground.center.y, -1000.0);

  int lambertian = 0, metal = 0, dielectric = 0;
  // Holds addresses, so two spheres sharing one material would make the set smaller than 477.
  std::set<const Material*> materials;
  for (size_t i = 1; i <= 477; ++i) {
    const Sphere& s = sphere_at(scene, i);
    EXPECT_EQ(s.radius, 0.2);
    EXPECT_EQ(s.center.y, 0.2);
    materials.insert(s.material.get());
    if (dynamic_cast<const Lambertian*>(s.material.get())) ++lambertian;
    if (dynamic_cast<const Metal*>(s.material.get())) ++metal;
    if (dynamic_cast<const Dielectric*>(s.material.get())) ++dielectric;
  }
  // These three counts add up to 477, so no small sphere has another kind of material.
  EXPECT_EQ(lambertian, 303);
  EXPECT_EQ(metal, 102);
  EXPECT_EQ(dielectric, 72);
  EXPECT_EQ(materials.size(), 477u) << "every sphere has its own material";

  struct Large {
    Vec3 center;
    double radius;
  } large[] = {{{0, 1, 0}, 1}, {{-4, 1, 0}, 1}, {{4, 1, 0}, 1}, {{0, 3.5, -2}, 0.5}};
  for (int i = 0; i < 4; ++i) {
    const Sphere& s = sphere_at(scene, 478 + i);
    EXPECT_EQ(s.center.x, large[i].center.x);
    EXPECT_EQ(s.center.y, large[i].center.y);
    EXPECT_EQ(s.center.z, large[i].center.z);
    EXPECT_EQ(s.radius, large[i].radius);
  }
  // Casting to a reference checks the kind as well: a different material throws std::bad_cast.
  EXPECT_EQ(dynamic_cast<const Dielectric&>(*sphere_at(scene, 478).material).refraction_index, 1.5);
  EXPECT_EQ(dynamic_cast<const Lambertian&>(*sphere_at(scene, 479).material).albedo.x, 0.4);
  EXPECT_EQ(dynamic_cast<const Metal&>(*sphere_at(scene, 480).material).fuzz, 0.0);
  EXPECT_EQ(dynamic_cast<const Emissive&>(*sphere_at(scene, 481).material).emit_color.z, 0.5);
}

TEST(BuildScene, FirstSmallSphereIsTheExpectedMetal) {
  const Scene scene = build_scene();
  const Sphere& first = sphere_at(scene, 1);
  // Index 1 is the cell at -11, -11. Its values come from a fixed random sequence, so adding or
  // reordering a draw while building the scene shows up here.
  EXPECT_NEAR(first.center.x, -10.29828, 1e-5);
  EXPECT_NEAR(first.center.z, -10.83491, 1e-5);
  const auto& metal = dynamic_cast<const Metal&>(*first.material);
  EXPECT_NEAR(metal.albedo.x, 0.54999, 1e-5);
  EXPECT_NEAR(metal.albedo.y, 0.72292, 1e-5);
  EXPECT_NEAR(metal.albedo.z, 0.79843, 1e-5);
  EXPECT_NEAR(metal.fuzz, 0.22962, 1e-5);
}

TEST(BuildScene, SkipsExactlyTheSevenCellsNearTheLargeSpheres) {
  // A small sphere's centre lies in [a, a + 0.9) x [b, b + 0.9) of its cell.
  const Scene scene = build_scene();
  std::set<std::pair<int, int>> occupied;
  for (size_t i = 1; i <= 477; ++i) {
    const Sphere& s = sphere_at(scene, i);
    // floor is needed for negative coordinates: -10.298 belongs to cell -11, but a plain cast
    // would give -10.
    occupied.insert(
        {static_cast<int>(std::floor(s.center.x)), static_cast<int>(std::floor(s.center.z))});
  }
  const std::set<std::pair<int, int>> skipped = {{-5, 0}, {-4, 0}, {-1, -1}, {-1, 0},
                                                 {3, -1}, {3, 0},  {4, 0}};
  for (int a = -11; a < 11; ++a) {
    for (int b = -11; b < 11; ++b) {
      EXPECT_EQ(occupied.count({a, b}), skipped.count({a, b}) ? 0u : 1u) << a << ", " << b;
    }
  }
}

TEST(BuildScene, CameraIsInitialisedForTheBenchmarkImage) {
  const Camera camera = build_scene().camera;
  EXPECT_EQ(camera.image_width, 1920);
  EXPECT_EQ(camera.image_height, 1080);
  EXPECT_EQ(camera.vfov, 20.0);
  EXPECT_EQ(camera.lookfrom.x, 13.0);
  // A non-zero pixel step shows that initialize() has already run.
  EXPECT_NE(camera.pixel_delta_u.length(), 0.0);
  // The centre of the image looks straight at lookat.
  const Ray centre = camera.get_ray(959, 539, 0.5, 0.5);
  const Vec3 towards = unit_vector(camera.lookat - camera.lookfrom);
  EXPECT_NEAR(dot(unit_vector(centre.direction), towards), 1.0, 1e-12);
}

TEST(RayColor, DepthZeroIsBlack) {
  const Scene scene = build_scene();
  Rng rng(1);
  // Black must come from the depth limit alone, since a ray that finds nothing would otherwise
  // bring back sky colour.
  const Vec3 c = ray_color(Ray{Vec3(13, 2, 3), Vec3(-13, -2, -3)}, scene.world, 0, rng);
  EXPECT_EQ(c.x, 0.0);
  EXPECT_EQ(c.y, 0.0);
  EXPECT_EQ(c.z, 0.0);
}

TEST(RayColor, EmptyWorldShowsTheSkyGradient) {
  HittableList empty;
  Rng rng(1);
  // The direction has length 5 to show that it is normalised before its height picks the colour:
  // up gives the blue end, down gives white.
  const Vec3 up = ray_color(Ray{Vec3(0, 0, 0), Vec3(0, 5, 0)}, empty, 50, rng);
  EXPECT_EQ(up.x, 0.5);
  EXPECT_EQ(up.y, 0.7);
  EXPECT_EQ(up.z, 1.0);
  const Vec3 down = ray_color(Ray{Vec3(0, 0, 0), Vec3(0, -5, 0)}, empty, 50, rng);
  EXPECT_EQ(down.x, 1.0);
  EXPECT_EQ(down.y, 1.0);
  EXPECT_EQ(down.z, 1.0);
}

TEST(RayColor, CameraRayOntoTheLightIsExactlyItsColour) {
  const Scene scene = build_scene();
  Rng rng(1);
  const Vec3 eye = scene.camera.lookfrom;
  // Aimed at the light's centre. The light does not scatter, so nothing dims or adds to its colour
  // and exact comparison is right.
  const Vec3 c = ray_color(Ray{eye, Vec3(0, 3.5, -2) - eye}, scene.world, 50, rng);
  EXPECT_EQ(c.x, 4.0);
  EXPECT_EQ(c.y, 2.0);
  EXPECT_EQ(c.z, 0.5);
}

}  // namespace
}  // namespace tarnwick
