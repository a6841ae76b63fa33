/*
 * Tests sphere intersection, the nearest-hit list and each material's scatter with hand-made rays
 * and hit records. Numbers are chosen so that most results can be worked out exactly. For
 * materials that use randomness, a second generator with the same seed repeats the expected draws;
 * comparing the next number of both then shows how many were consumed. That count matters because
 * an extra or missing draw shifts all later random numbers of a render.
 */
#include <gtest/gtest.h>

#include <memory>

#include "render/checker_board.h"
#include "render/dielectric.h"
#include "render/emissive.h"
#include "render/lambertian.h"
#include "render/metal.h"
#include "render/sphere.h"

namespace tarnwick {
namespace {

// A new object on each call, so tests can tell by pointer which sphere was hit.
std::shared_ptr<Material> grey() {
  return std::make_shared<Lambertian>(Vec3(0.5, 0.5, 0.5));
}

TEST(Sphere, TangentRayHitsAtTheSingleRoot) {
  // The sphere spans heights 0 to 2, and the ray below passes at exactly 2.
  Sphere sphere(Vec3(0, 1, 5), 1.0, grey());
  HitRecord rec;
  // Along z at height 2 the ray grazes the top of the sphere: discriminant exactly 0.
  ASSERT_TRUE(sphere.hit(Ray{Vec3(0, 2, 0), Vec3(0, 0, 1)}, Interval{0.001, 1e30}, rec));
  EXPECT_EQ(rec.t, 5.0);
  EXPECT_EQ(rec.p.y, 2.0);
}

TEST(Sphere, RootsOnTheIntervalBoundsAreNotHits) {
  Sphere sphere(Vec3(0, 0, 5), 1.0, grey());
  const Ray ray{Vec3(0, 0, 0), Vec3(0, 0, 1)};  // roots at t = 4 and t = 6
  HitRecord rec;
  // The interval is open at both ends: t = 4 is not above the minimum 4, and t = 6 lies beyond
  // 4.5.
  EXPECT_FALSE(sphere.hit(ray, Interval{4.0, 4.5}, rec)) << "near root equal to min, far beyond";
  EXPECT_FALSE(sphere.hit(ray, Interval{5.0, 6.0}, rec)) << "far root equal to max";
  ASSERT_TRUE(sphere.hit(ray, Interval{4.0, 6.5}, rec)) << "near root on min falls back to far";
  EXPECT_EQ(rec.t, 6.0);
}

TEST(Sphere, RayFromInsideFindsFarRootWithFlippedNormal) {
  auto material = grey();
  Sphere sphere(Vec3(0, 0, 0), 2.0, material);
  HitRecord rec;
  // The roots are -2 and 2, and the minimum of 0.001 rules out the first. The outward normal (1,
  // 0, 0) is turned to face against the ray, which gives x = -1.
  ASSERT_TRUE(sphere.hit(Ray{Vec3(0, 0, 0), Vec3(1, 0, 0)}, Interval{0.001, 1e30}, rec));
  EXPECT_EQ(rec.t, 2.0);
  EXPECT_FALSE(rec.front_face);
  EXPECT_EQ(rec.normal.x, -1.0);
  EXPECT_EQ(rec.material, material);
}

TEST(Sphere, NegativeDiscriminantOrNaNMisses) {
  Sphere sphere(Vec3(0, 0, 5), 1.0, grey());
  HitRecord rec;
  // The ray passes 3 away from the centre of a sphere of radius 1.
  EXPECT_FALSE(sphere.hit(Ray{Vec3(0, 3, 0), Vec3(0, 0, 1)}, Interval{0.001, 1e30}, rec));
  const double nan = std::nan("");
  // A NaN discriminant is not less than zero, so it can slip past a plain negative test and must
  // still end as a miss.
  EXPECT_FALSE(sphere.hit(Ray{Vec3(0, 0, 0), Vec3(nan, 0, 1)}, Interval{0.001, 1e30}, rec));
}

TEST(HittableList, EqualDistanceKeepsTheEarlierObject) {
  auto first = grey();
  auto second = std::make_shared<Metal>(Vec3(1, 1, 1), 0.0);
  HittableList list;
  list.add(std::make_shared<Sphere>(Vec3(0, 0, 5), 1.0, first));
  list.add(std::make_shared<Sphere>(Vec3(0, 0, 5), 1.0, second));
  HitRecord rec;
  // Both spheres are hit at t = 4. The second is not strictly closer, so it must not replace the
  // first one's record.
  ASSERT_TRUE(list.hit(Ray{Vec3(0, 0, 0), Vec3(0, 0, 1)}, Interval{0.001, 1e30}, rec));
  EXPECT_EQ(rec.material, first);

  // A nearer object later in the list still wins.
  auto nearer = grey();
  // Its near root is 3 - 1 = 2, ahead of the other two at 4.
  list.add(std::make_shared<Sphere>(Vec3(0, 0, 3), 1.0, nearer));
  ASSERT_TRUE(list.hit(Ray{Vec3(0, 0, 0), Vec3(0, 0, 1)}, Interval{0.001, 1e30}, rec));
  EXPECT_EQ(rec.material, nearer);
  EXPECT_EQ(rec.t, 2.0);
}

// Builds just the fields the scatter tests need. The normal is taken as given, so callers must
// pass one that already faces the incoming ray.
HitRecord record_at(const Vec3& p, const Vec3& normal, bool front_face = true) {
  HitRecord rec;
  rec.p = p;
  rec.normal = normal;
  rec.front_face = front_face;
  return rec;
}

TEST(CheckerBoard, CellsUseFloorNotTruncation) {
  // Colours 1 and 0 let the x channel alone tell which cell was chosen.
  const Vec3 even(1, 1, 1), odd(0, 0, 0);
  CheckerBoard board(even, odd, 1.0);
  struct Case {
    Vec3 p;
    bool even;
  } cases[] = {
      {{-0.5, 7, 0.5}, false},  // i = -1, k = 0
      {{0.5, 7, 0.5}, true},    // i = 0, k = 0
      {{-0.5, 0, -0.5}, true},  // i = -1, k = -1
      {{1.5, -3, 0.2}, false},  // y plays no part
  };
  // A cell is even when floor(x) + floor(z) is even: -1 + 0 is odd, -1 + -1 is even. Truncation
  // would turn -0.5 into 0 and make the cells around the axis twice as wide.
  for (const Case& c : cases) {
    Rng rng(1);
    Vec3 attenuation;
    Ray scattered;
    ASSERT_TRUE(board.scatter(Ray{}, record_at(c.p, Vec3(0, 1, 0)), attenuation, scattered, rng));
    EXPECT_EQ(attenuation.x, c.even ? 1.0 : 0.0) << c.p.x << ", " << c.p.z;
  }
}

TEST(Lambertian, ScattersAroundTheNormalFromTheHitPoint) {
  Lambertian matte(Vec3(0.1, 0.2, 0.3));
  Rng rng(5), replay(5);
  Vec3 attenuation;
  Ray scattered;
  const HitRecord rec = record_at(Vec3(1, 2, 3), Vec3(0, 1, 0));
  ASSERT_TRUE(matte.scatter(Ray{}, rec, attenuation, scattered, rng));
  // The direction is the plain sum, not normalised, and takes exactly the draws of one
  // random_unit_vector.
  const Vec3 expected = rec.normal + random_unit_vector(replay);
  EXPECT_EQ(scattered.origin.y, 2.0);
  EXPECT_EQ(scattered.direction.x, expected.x);
  EXPECT_EQ(scattered.direction.y, expected.y);
  EXPECT_EQ(attenuation.z, 0.3);
}

TEST(Metal, FuzzIsCappedAtOneAndAlwaysDrawn) {
  EXPECT_EQ(Metal(Vec3(1, 1, 1), 1.5).fuzz, 1.0);
  EXPECT_EQ(Metal(Vec3(1, 1, 1), 0.3).fuzz, 0.3);

  Metal mirror(Vec3(1, 1, 1), 0.0);
  Rng rng(11), replay(11);
  Vec3 attenuation;
  Ray scattered;
  const HitRecord rec = record_at(Vec3(0, 0, 0), Vec3(0, 1, 0));
  ASSERT_TRUE(
      mirror.scatter(Ray{Vec3(-1, 1, 0), Vec3(1, -1, 0)}, rec, attenuation, scattered, rng));
  // One vector can take several rounds of draws because of its rejection loop, so the replay calls
  // the function instead of skipping a fixed count.
  random_unit_vector(replay);
  EXPECT_EQ(rng(), replay()) << "fuzz 0 still consumes one unit vector";
  // The incoming (1, -1, 0) is mirrored to (1, 1, 0), so y becomes positive.
  EXPECT_GT(scattered.direction.y, 0.0);
}

TEST(Metal, FuzzedDirectionBelowTheSurfaceEndsThePath) {
  // A grazing reflection with full fuzz points below the surface for some draws; each must
  // report false exactly when the direction is not above the surface.
  Metal rough(Vec3(1, 1, 1), 1.0);
  // The mirrored ray rises by only about 0.01, so a random y below about -0.01 is enough to push
  // it under the surface.
  const HitRecord rec = record_at(Vec3(0, 0, 0), Vec3(0, 1, 0));
  int ended = 0;
  Rng rng(3);
  for (int i = 0; i < 200; ++i) {
    Vec3 attenuation;
    Ray scattered;
    const bool kept =
        rough.scatter(Ray{Vec3(-1, 0.01, 0), Vec3(1, -0.01, 0)}, rec, attenuation, scattered, rng);
    // A direction exactly along the surface, with dot product 0, also ends the path.
    EXPECT_EQ(kept, dot(scattered.direction, rec.normal) > 0) << "seed 3, draw " << i;
    ended += !kept;
  }
  // Guards the loop itself: without an ended path, the false branch would not have been tested.
  EXPECT_GT(ended, 0);
}

TEST(Dielectric, RatioTimesSineOfExactlyOneTakesTheSchlickBranch) {
  // Grazing incidence (cos 0, sin 1) into index 1.0: ratio x sin == 1, so one number is drawn.
  Dielectric glass(1.0);
  Rng rng(21), replay(21);
  Vec3 attenuation;
  Ray scattered;
  const HitRecord rec = record_at(Vec3(0, 0, 0), Vec3(0, 1, 0), /*front_face=*/true);
  ASSERT_TRUE(glass.scatter(Ray{Vec3(-1, 0, 0), Vec3(1, 0, 0)}, rec, attenuation, scattered, rng));
  // Total reflection needs a product strictly above 1; at exactly 1 the random choice between
  // reflecting and refracting still happens.
  random_double(replay);
  EXPECT_EQ(rng(), replay());
  EXPECT_EQ(attenuation.x, 1.0);
}

TEST(Dielectric, TotalInternalReflectionDrawsNothing) {
  Dielectric glass(1.5);
  Rng rng(21), untouched(21);
  Vec3 attenuation;
  Ray scattered;
  // Leaving the glass (front_face false: ratio 1.5) at grazing incidence: 1.5 > 1.
  const HitRecord rec = record_at(Vec3(0, 0, 0), Vec3(0, 1, 0), /*front_face=*/false);
  // The sine is 1 / sqrt(1.01), about 0.995, and 1.5 times that is about 1.49. Refraction is
  // impossible, so there is no choice to draw for.
  ASSERT_TRUE(
      glass.scatter(Ray{Vec3(-1, 0.1, 0), Vec3(1, -0.1, 0)}, rec, attenuation, scattered, rng));
  EXPECT_EQ(rng(), untouched());
  EXPECT_GT(scattered.direction.y, 0.0) << "reflected back above the surface";
}

// Glass reflects 4 % head-on, everything at grazing incidence, and more the flatter the ray.
TEST(Dielectric, ReflectanceRisesFromFourPercentHeadOnToAllAtGrazing) {
  // Head-on, the value is ((1 - 1.5) / (1 + 1.5)) squared, which is 0.2 squared. The inverse index
  // gives the same square.
  EXPECT_NEAR(Dielectric::reflectance(1.0, 1.5), 0.04, 1e-15);
  EXPECT_NEAR(Dielectric::reflectance(1.0, 1 / 1.5), 0.04, 1e-15);  // the same from inside
  EXPECT_EQ(Dielectric::reflectance(0.0, 1.5), 1.0);
  // At cosine 0.5, (1 - 0.5)^5 is 1/32, so the result is 0.04 + 0.03 = 0.07.
  EXPECT_NEAR(Dielectric::reflectance(0.5, 1.5), 0.04 + 0.96 / 32, 1e-15);  // Schlick: (1 - cos)^5
  double previous = Dielectric::reflectance(1.0, 1.5);
  // Steps the cosine from 0.99 down to 0. The first step adds only about 1e-10, still far above
  // double rounding, so the strict comparison holds.
  for (int step = 99; step >= 0; --step) {
    const double reflectance = Dielectric::reflectance(step / 100.0, 1.5);
    EXPECT_GT(reflectance, previous) << step;
    previous = reflectance;
  }
}

TEST(Emissive, EmitsItsColourAndNeverScatters) {
  Emissive light(Vec3(4, 2, 0.5));
  Rng rng(8), untouched(8);
  // A value scatter would not produce by itself, so any write to it shows.
  Vec3 attenuation(9, 9, 9);
  Ray scattered;
  EXPECT_FALSE(light.scatter(Ray{}, record_at(Vec3(), Vec3(0, 1, 0)), attenuation, scattered, rng));
  EXPECT_EQ(rng(), untouched());
  EXPECT_EQ(attenuation.x, 9.0) << "outputs untouched";
  EXPECT_EQ(light.emitted().y, 2.0);
  // A material that is not a light emits black.
  EXPECT_EQ(Lambertian(Vec3(1, 1, 1)).emitted().x, 0.0);
}

}  // namespace
}  // namespace tarnwick
