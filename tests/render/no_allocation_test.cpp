// Tracing rays must not touch the heap: this program counts every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "render/scene.h"

namespace {
std::atomic<long> allocations{0};
}

// Replaces the global operator new. The standard array form forwards here, so it is counted too. A
// zero size asks for one byte because malloc(0) may return null, which would look like exhaustion.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace tarnwick {
namespace {

TEST(RenderTile, TracesWithoutHeapAllocation) {
  Scene scene = build_scene();
  scene.camera.image_width = 64;
  scene.camera.image_height = 36;
  scene.camera.initialize();
  PixelBuffer buffer(64, 36);

  // Read after the scene and buffer exist, so their own allocations do not count.
  const long before = allocations.load();
  render_tile(buffer, 64, 36, 0, 10, 64, 16, 4, 50, scene.camera, scene.world, 42);
  EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace tarnwick
