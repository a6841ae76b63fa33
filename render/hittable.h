// Everything a ray can hit, and the record of a hit.
#pragma once

#include <memory>
#include <vector>

#include "render/ray.h"

namespace tarnwick {

class Material;

struct HitRecord {
  Vec3 p;       // hit point
  Vec3 normal;  // unit normal, facing against the incoming ray
  // The surface hit; every filled or copied record holds a reference.
  std::shared_ptr<Material> material;
  double t = 0.0;           // ray parameter of the hit
  bool front_face = false;  // the ray arrived from outside
};

class Hittable {
 public:
  virtual ~Hittable() = default;
  // True when a hit with t inside the open interval exists; rec is then filled. On false rec may
  // have been used as scratch.
  virtual bool hit(const Ray& r, const Interval& ray_t, HitRecord& rec) const = 0;
};

// A flat list tested object by object: the benchmark deliberately has no acceleration structure.
class HittableList : public Hittable {
 public:
  std::vector<std::shared_ptr<Hittable>> objects;

  void add(std::shared_ptr<Hittable> object) { objects.push_back(std::move(object)); }

  // Aligned like Sphere::hit, so that its loop over the objects has the same place among the
  // processor's fetch blocks whatever code precedes it.
  [[gnu::aligned(64)]] bool hit(const Ray& r, const Interval& ray_t,
                                HitRecord& rec) const override {
    HitRecord temp;
    bool hit_anything = false;
    Interval nearer = ray_t;  // (min, closest hit so far)
    for (const auto& object : objects) {
      if (object->hit(r, nearer, temp)) {
        hit_anything = true;
        nearer.max = temp.t;
        rec = temp;
      }
    }
    return hit_anything;
  }
};

}  // namespace tarnwick
