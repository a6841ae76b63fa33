#pragma once

#include "render/material.h"

namespace tarnwick {

// A light: ends every path that reaches it.
class Emissive : public Material {
 public:
  explicit Emissive(const Vec3& emit_color) : emit_color(emit_color) {}

  bool scatter(const Ray&, const HitRecord&, Vec3&, Ray&, Rng&) const override { return false; }
  Vec3 emitted() const override { return emit_color; }

  Vec3 emit_color;
};

}  // namespace tarnwick
