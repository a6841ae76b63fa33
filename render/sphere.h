#pragma once

#include <memory>

#include "render/hittable.h"

namespace tarnwick {

class Sphere : public Hittable {
 public:
  Sphere(const Vec3& center, double radius, std::shared_ptr<Material> material)
      : center(center), radius(radius), material(std::move(material)) {}

  bool hit(const Ray& r, Interval ray_t, HitRecord& rec) const override {
    const Vec3 oc = center - r.origin;
    const double a = dot(r.direction, r.direction);
    const double h = dot(r.direction, oc);
    const double c = dot(oc, oc) - radius * radius;
    const double discriminant = h * h - a * c;
    if (!(discriminant >= 0)) return false;  // negative or NaN

    const double sqrtd = std::sqrt(discriminant);
    double root = (h - sqrtd) / a;
    if (!ray_t.surrounds(root)) {
      root = (h + sqrtd) / a;
      if (!ray_t.surrounds(root)) return false;
    }

    rec.t = root;
    rec.p = r.at(root);
    const Vec3 outward = (rec.p - center) / radius;
    rec.front_face = dot(r.direction, outward) < 0;
    rec.normal = rec.front_face ? outward : -outward;
    rec.material = material;
    return true;
  }

  Vec3 center;
  double radius;  // stored as given, no clamping
  std::shared_ptr<Material> material;
};

}  // namespace tarnwick
