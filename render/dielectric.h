#pragma once

#include <cmath>

#include "render/material.h"

namespace tarnwick {

class Dielectric : public Material {
 public:
  explicit Dielectric(double refraction_index) : refraction_index(refraction_index) {}

  bool scatter(const Ray& r_in, const HitRecord& rec, Vec3& attenuation, Ray& scattered,
               Rng& rng) const override {
    attenuation = Vec3(1, 1, 1);
    const double ratio = rec.front_face ? (1.0 / refraction_index) : refraction_index;

    const Vec3 u = unit_vector(r_in.direction);
    const double cos_theta = std::fmin(dot(-u, rec.normal), 1.0);
    const double sin_theta = std::sqrt(1.0 - cos_theta * cos_theta);

    Vec3 direction;
    if (ratio * sin_theta > 1.0) {
      direction = reflect(u, rec.normal);  // total internal reflection: no draw
    } else {
      const double r = random_double(rng);
      direction = reflectance(cos_theta, ratio) > r ? reflect(u, rec.normal)
                                                    : refract(u, rec.normal, ratio);
    }
    scattered = Ray{rec.p, direction};
    return true;
  }

  // Schlick's approximation. The fifth power is plain multiplications: pow() may pick a
  // different code path per CPU and the image must not depend on the machine.
  static double reflectance(double cosine, double ratio) {
    double r0 = (1 - ratio) / (1 + ratio);
    r0 = r0 * r0;
    const double x = 1 - cosine;
    const double x2 = x * x;
    return r0 + (1 - r0) * (x2 * x2 * x);
  }

  double refraction_index;
};

}  // namespace tarnwick
