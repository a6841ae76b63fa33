// How a surface scatters and emits light.
#pragma once

#include "render/hittable.h"
#include "render/rng.h"

namespace tarnwick {

class Material {
 public:
  virtual ~Material() = default;
  // Returns false when the path ends at this surface; attenuation and scattered are outputs.
  virtual bool scatter(const Ray& r_in, const HitRecord& rec, Vec3& attenuation, Ray& scattered,
                       Rng& rng) const = 0;
  virtual Vec3 emitted() const { return {0, 0, 0}; }
};

// Lambertian scattering about the normal, shared by the matte materials.
inline Ray diffuse_scatter(const HitRecord& rec, Rng& rng) {
  Vec3 direction = rec.normal + random_unit_vector(rng);
  if (near_zero(direction)) direction = rec.normal;
  return Ray{rec.p, direction};
}

}  // namespace tarnwick
