#pragma once

#include <cmath>
#include <memory>

#include "render/hittable.h"

namespace tarnwick {

class Sphere : public Hittable {
 public:
  Sphere(const Vec3& center, double radius, std::shared_ptr<Material> material)
      : center(center), radius(radius), material(std::move(material)) {}

  // Only the test for a miss, the common case, is here, and it runs the same instructions on
  // every build: scalar, in xmm0-xmm5, the registers every x86-64 calling convention lets a
  // function use freely (Windows x64 makes it save and restore each of xmm6-xmm15 it touches). The
  // rest of the work needs more registers and runs only when the ray's line meets the sphere.
  // The function starts on a 64-byte boundary: where this short, hot code falls among the
  // processor's fetch blocks moves its speed by several percent, and so would any change to the
  // code placed before it in either program.
  [[gnu::aligned(64)]] bool hit(const Ray& r, const Interval& ray_t,
                                HitRecord& rec) const override {
    const Vec3& d = r.direction;
    const double a = dot(d, d);
    // h = dot(d, oc) and c = dot(oc, oc) - radius^2 with oc = center - origin, one axis at a time
    // so that few values are live at once; the sums keep their order.
    const double ox = center.x - r.origin.x;
    double h = d.x * ox;
    double c = ox * ox;
    const double oy = center.y - r.origin.y;
    h = h + d.y * oy;
    c = c + oy * oy;
    const double oz = center.z - r.origin.z;
    h = h + d.z * oz;
    c = c + oz * oz - radius * radius;
    const double discriminant = h * h - a * c;
    if (!(discriminant >= 0)) [[likely]]
      return false;  // negative or NaN
    // The record is scratch until a hit fills it, so the terms reach hit_roots in it: Windows x64
    // passes only four arguments in registers, and a call with more needs a stack frame, which
    // its prologue set up on every call, miss or not. With four the call is a jump. Stored with
    // a and h apart, since GCC pairs neighbouring stores of a and h into vector operations that
    // need more registers than the six.
    rec.p = Vec3(discriminant, a, h);
    return hit_roots(r, ray_t, rec);
  }

  Vec3 center;
  double radius;  // stored as given, no clamping
  std::shared_ptr<Material> material;

 private:
  // The roots of a line that meets the sphere, and the record of the nearer one inside ray_t;
  // rec.p holds the discriminant, a and h on entry.
  [[gnu::noinline]] bool hit_roots(const Ray& r, const Interval& ray_t, HitRecord& rec) const {
    const double discriminant = rec.p.x, a = rec.p.y, h = rec.p.z;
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
};

}  // namespace tarnwick
