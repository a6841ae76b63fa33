#include "render/rng.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Rng, SeedFortyTwoMatchesPublishedSequence) {
  Rng rng(42);
  EXPECT_EQ(rng(), 1608637542u);
  EXPECT_EQ(rng(), 3421126067u);
  EXPECT_EQ(rng(), 4083286876u);

  Rng fresh(42);
  EXPECT_EQ(random_double(fresh), 0.7965429842878459);

  // The C++ standard's check of MT19937: the 10000th draw after the default seed.
  Rng standard(5489u);
  standard.discard(9999);
  EXPECT_EQ(standard(), 4123659995u);
  static_assert(sizeof(Rng::result_type) == 4, "32-bit words on every build");
}

TEST(Rng, DoubleFromLargestWordsStaysBelowOne) {
  const double largest = double_from_words(0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_LT(largest, 1.0);
  EXPECT_EQ(largest, 1.0 - 0x1.0p-53);
  EXPECT_EQ(double_from_words(0, 0), 0.0);
  // The first word supplies only the low 21 bits.
  EXPECT_EQ(double_from_words(1u << 11, 0), 0x1.0p-53);
  EXPECT_EQ(double_from_words(0, 1), 0x1.0p-32);
}

TEST(Rng, RangedDoubleScalesTheUnitDraw) {
  Rng a(7), b(7);
  for (int i = 0; i < 100; ++i) {
    const double unit = random_double(a);
    EXPECT_EQ(random_double(b, -1, 1), -1 + 2 * unit);
  }
}

TEST(Rng, UnitVectorsAreUnitAndDrawZThenYThenX) {
  Rng rng(1234);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_NEAR(random_unit_vector(rng).length(), 1.0, 1e-12) << "seed 1234, draw " << i;
  }

  // Replays the rejection loop by hand to pin the order of the three coordinates.
  Rng vector_rng(99), replay(99);
  const Vec3 v = random_unit_vector(vector_rng);
  while (true) {
    const double z = random_double(replay, -1, 1);
    const double y = random_double(replay, -1, 1);
    const double x = random_double(replay, -1, 1);
    const double s = x * x + y * y + z * z;
    if (s < 1) {
      EXPECT_EQ(v.x, x * (1 / std::sqrt(s)));
      EXPECT_EQ(v.y, y * (1 / std::sqrt(s)));
      EXPECT_EQ(v.z, z * (1 / std::sqrt(s)));
      break;
    }
  }
  EXPECT_EQ(vector_rng(), replay());  // both generators are at the same point
}

}  // namespace
}  // namespace tarnwick
