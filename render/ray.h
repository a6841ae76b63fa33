#pragma once

#include "render/vec3.h"

namespace tarnwick {

struct Ray {
  Vec3 origin;
  Vec3 direction;  // not normalised

  constexpr Vec3 at(double t) const { return origin + t * direction; }
};

// An open interval of ray parameters.
struct Interval {
  double min = 0.0;
  double max = 0.0;

  constexpr bool surrounds(double x) const { return min < x && x < max; }
};

}  // namespace tarnwick
