/*
 * Matte material that tints each scattered path by a fixed albedo; it always scatters, so it never
 * ends a path itself.
 */
#pragma once

#include "render/material.h"

namespace tarnwick {

class Lambertian : public Material {
 public:
  explicit Lambertian(const Vec3& albedo) : albedo(albedo) {}

  bool scatter(const Ray&, const HitRecord& rec, Vec3& attenuation, Ray& scattered,
               Rng& rng) const override {
    scattered = diffuse_scatter(rec, rng);
    attenuation = albedo;
    return true;
  }

  Vec3 albedo;
};

}  // namespace tarnwick
