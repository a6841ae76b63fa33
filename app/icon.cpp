/*
 * Paints the icon in two passes over a zeroed RGBA buffer: the rounded square pixel by pixel, then
 * nine tiles on top. The first pass skips pixels outside the rounded corners, which leaves them
 * transparent. All lengths derive from the size by integer division.
 */
#include "app/icon.h"

#include <algorithm>

namespace tarnwick {

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

constexpr Rgba kBackground{13, 13, 13, 255};
constexpr Rgba kOutline{48, 48, 48, 255};
constexpr Rgba kDone{0, 212, 170, 255};
constexpr Rgba kRendering{255, 107, 53, 255};
constexpr Rgba kEmpty{38, 38, 38, 255};

// Inside the square [0, size) with corners rounded by `radius`.
bool inside_rounded(int x, int y, int size, int radius) {
  // Clamping finds the nearest corner centre, and along a straight side leaves at least one offset
  // at 0. With size 16 and radius 2, (1, 0) gives 1 + 4 = 5 > 4, outside; (2, 0) gives 4, inside.
  const int cx = std::clamp(x, radius, size - 1 - radius);
  const int cy = std::clamp(y, radius, size - 1 - radius);
  const int dx = x - cx;
  const int dy = y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

}  // namespace

std::vector<uint8_t> draw_icon(int size) {
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4, 0);
  const int radius = std::max(1, size / 8);
  const int gap = std::max(1, size / 24);
  const int margin = std::max(2, size / 8);
  const int cell = std::max(1, (size - 2 * margin - 2 * gap) / 3);
  // The division above can drop pixels, so the grid is measured again before centring: at size 48,
  // cells of 10 and gaps of 2 make 34, starting at 7.
  const int grid = 3 * cell + 2 * gap;
  const int origin = (size - grid) / 2;

  auto put = [&](int x, int y, Rgba c) {
    uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  };

  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (!inside_rounded(x, y, size, radius)) continue;
      // At the border a clamped neighbour is the pixel itself, so the border needs its own tests.
      const bool edge = !inside_rounded(x, y, size, radius) ||
                        !inside_rounded(std::clamp(x - 1, 0, size - 1), y, size, radius) ||
                        !inside_rounded(std::clamp(x + 1, 0, size - 1), y, size, radius) ||
                        x == 0 || y == 0 || x == size - 1 || y == size - 1 ||
                        !inside_rounded(x, std::clamp(y - 1, 0, size - 1), size, radius) ||
                        !inside_rounded(x, std::clamp(y + 1, 0, size - 1), size, radius);
      put(x, y, edge && size >= 32 ? kOutline : kBackground);
    }
  }
  for (int tile = 0; tile < 9; ++tile) {
    const Rgba colour = tile < 5 ? kDone : tile == 5 ? kRendering : kEmpty;
    const int x0 = origin + (tile % 3) * (cell + gap);
    const int y0 = origin + (tile / 3) * (cell + gap);
    for (int y = y0; y < y0 + cell; ++y) {
      for (int x = x0; x < x0 + cell; ++x) put(x, y, colour);
    }
  }
  return pixels;
}

}  // namespace tarnwick
