// Three doubles used for points, directions and linear RGB colours alike.
#pragma once

#include <cmath>

namespace tarnwick {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr Vec3() = default;
  constexpr Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3& operator+=(const Vec3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }

  constexpr double length_squared() const { return x * x + y * y + z * z; }
  double length() const { return std::sqrt(length_squared()); }
};

constexpr Vec3 operator+(const Vec3& a, const Vec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vec3 operator-(const Vec3& a, const Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vec3 operator*(const Vec3& a, const Vec3& b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}
constexpr Vec3 operator*(double t, const Vec3& v) {
  return {t * v.x, t * v.y, t * v.z};
}
constexpr Vec3 operator*(const Vec3& v, double t) {
  return t * v;
}
// Divides each component: the image depends on this being a true division, not a reciprocal.
constexpr Vec3 operator/(const Vec3& v, double t) {
  return {v.x / t, v.y / t, v.z / t};
}

constexpr double dot(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vec3 unit_vector(const Vec3& v) {
  return v / v.length();
}

// True when every component is closer to zero than 1e-8.
inline bool near_zero(const Vec3& v) {
  constexpr double s = 1e-8;
  return std::fabs(v.x) < s && std::fabs(v.y) < s && std::fabs(v.z) < s;
}

inline Vec3 reflect(const Vec3& v, const Vec3& n) {
  return v - 2 * dot(v, n) * n;
}

// Refracts the unit vector u through the surface with unit normal n; ratio is the quotient of
// the refraction indices (outside over inside for an entering ray).
inline Vec3 refract(const Vec3& u, const Vec3& n, double ratio) {
  const double cos_theta = std::fmin(dot(-u, n), 1.0);
  const Vec3 perpendicular = ratio * (u + cos_theta * n);
  const Vec3 parallel = -std::sqrt(std::fabs(1.0 - perpendicular.length_squared())) * n;
  return perpendicular + parallel;
}

}  // namespace tarnwick
