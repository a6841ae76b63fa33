// Pinhole camera: no lens, the viewport lies one unit in front of the eye.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/ray.h"

namespace tarnwick {

struct Camera {
  int32_t image_width = 1920;  // pixels
  int32_t image_height = 1080;
  double vfov = 20;         // vertical field of view, degrees
  Vec3 lookfrom{13, 2, 3};  // eye position; every ray starts here
  Vec3 lookat{0, 0, 0};     // the point looked at
  Vec3 vup{0, 1, 0};        // up direction

  // Derived by initialize().
  Vec3 viewport_u;     // viewport's top edge, left to right
  Vec3 viewport_v;     // viewport's left edge, top to bottom
  Vec3 pixel_delta_u;  // one pixel to the right
  Vec3 pixel_delta_v;  // one pixel down
  Vec3 pixel00_loc;    // centre of the upper-left pixel

  void initialize() {
    const double h = std::tan(vfov * 3.1415926535897932385 / 360);
    const double viewport_height = 2 * h;
    const double viewport_width =
        viewport_height * static_cast<double>(image_width) / static_cast<double>(image_height);

    const Vec3 w = unit_vector(lookfrom - lookat);
    const Vec3 u = unit_vector(cross(vup, w));
    const Vec3 v = cross(w, u);

    viewport_u = viewport_width * u;
    viewport_v = viewport_height * -v;
    pixel_delta_u = viewport_u / image_width;
    pixel_delta_v = viewport_v / image_height;

    const Vec3 upper_left = lookfrom - w - viewport_u / 2 - viewport_v / 2;
    pixel00_loc = upper_left + 0.5 * (pixel_delta_u + pixel_delta_v);
  }

  // The ray through pixel (i, j) offset by (ox, oy) pixels; its direction is not normalised.
  Ray get_ray(int i, int j, double ox, double oy) const {
    const Vec3 pixel_sample = pixel00_loc + ((i + ox) * pixel_delta_u) + ((j + oy) * pixel_delta_v);
    return Ray{lookfrom, pixel_sample - lookfrom};
  }
};

}  // namespace tarnwick
