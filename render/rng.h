// The renderer's random numbers: one 32-bit Mersenne Twister per tile or scene build.
#pragma once

#include <cstdint>
#include <random>

#include "render/vec3.h"

namespace tarnwick {

// The published MT19937: 624 words, offset 397, matrix 0x9908B0DF, standard tempering, seeding
// multiplier 1812433253. std::mt19937 has the same parameters but stores uint_fast32_t words,
// which are 64 bits wide on Linux and 32 on Windows; with uint32_t words the state and the code
// that updates it are the same on every build.
using Rng = std::mersenne_twister_engine<uint32_t, 32, 624, 397, 31, 0x9908B0DFu, 11, 0xFFFFFFFFu,
                                         7, 0x9D2C5680u, 15, 0xEFC60000u, 18, 1812433253u>;

// 53 random bits from two words, the first supplying the low 21 bits: [0, 1), never 1.0.
// The integer is formed exactly before the conversion.
constexpr double double_from_words(uint32_t a, uint32_t b) {
  const uint64_t bits = (static_cast<uint64_t>(b) << 21) + (a >> 11);
  return static_cast<double>(bits) * 0x1.0p-53;
}

inline double random_double(Rng& rng) {
  const auto a = static_cast<uint32_t>(rng());
  const auto b = static_cast<uint32_t>(rng());
  return double_from_words(a, b);
}

inline double random_double(Rng& rng, double min, double max) {
  return min + (max - min) * random_double(rng);
}

// Uniform direction by rejection from the cube [-1, 1)^3; draws z, then y, then x.
inline Vec3 random_unit_vector(Rng& rng) {
  while (true) {
    const double z = random_double(rng, -1, 1);
    const double y = random_double(rng, -1, 1);
    const double x = random_double(rng, -1, 1);
    const double s = x * x + y * y + z * z;
    if (s < 1) return Vec3(x, y, z) * (1 / std::sqrt(s));
  }
}

}  // namespace tarnwick
