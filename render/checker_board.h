#pragma once

#include <cmath>
#include <cstdint>

#include "render/material.h"

namespace tarnwick {

// A diffuse surface whose colour alternates in unit cells of the x-z plane.
class CheckerBoard : public Material {
 public:
  CheckerBoard(const Vec3& even_color, const Vec3& odd_color, double scale)
      : even_color(even_color), odd_color(odd_color), scale(scale) {}

  bool scatter(const Ray&, const HitRecord& rec, Vec3& attenuation, Ray& scattered,
               Rng& rng) const override {
    attenuation = is_even_cell(rec.p) ? even_color : odd_color;
    scattered = diffuse_scatter(rec, rng);
    return true;
  }

  // floor, not truncation: -0.5 lies in cell -1.
  bool is_even_cell(const Vec3& p) const {
    const auto i = static_cast<int64_t>(std::floor(scale * p.x));
    const auto k = static_cast<int64_t>(std::floor(scale * p.z));
    return (i + k) % 2 == 0;
  }

  Vec3 even_color;
  Vec3 odd_color;
  double scale;  // checker cells per world unit
};

}  // namespace tarnwick
