#pragma once

#include "render/material.h"

namespace tarnwick {

class Metal : public Material {
 public:
  Metal(const Vec3& albedo, double fuzz) : albedo(albedo), fuzz(fuzz < 1 ? fuzz : 1) {}

  bool scatter(const Ray& r_in, const HitRecord& rec, Vec3& attenuation, Ray& scattered,
               Rng& rng) const override {
    const Vec3 reflected = reflect(unit_vector(r_in.direction), rec.normal);
    // The fuzz vector is drawn even when fuzz is 0, so every metal bounce costs the same draws.
    const Vec3 direction = unit_vector(reflected) + fuzz * random_unit_vector(rng);
    scattered = Ray{rec.p, direction};
    attenuation = albedo;
    return dot(direction, rec.normal) > 0;
  }

  Vec3 albedo;
  double fuzz;  // radius of the reflection's blur sphere, at most 1
};

}  // namespace tarnwick
