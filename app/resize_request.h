// A buffer resize asked for by the window system, applied by the frame loop before it draws.
// Shared by the window backends: each notes the sizes its window system reports.
#pragma once

#include <cstdint>

namespace tarnwick {

struct ResizeRequest {
  bool pending = false;
  uint32_t width = 0;  // framebuffer size in pixels
  uint32_t height = 0;
};

// Notes a new framebuffer size. A minimised window asks for nothing; of several sizes before
// the next frame the last one wins.
inline void note_resize(ResizeRequest& request, int width, int height, bool minimised) {
  if (minimised || width <= 0 || height <= 0) return;
  request.pending = true;
  request.width = static_cast<uint32_t>(width);
  request.height = static_cast<uint32_t>(height);
}

}  // namespace tarnwick
