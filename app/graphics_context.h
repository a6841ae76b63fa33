// The graphics objects of the window: the GL context lives with the window; this record holds
// the preview texture that the render preview draws.
#pragma once

#include <cstdint>
#include <vector>

#include "render/pixel_buffer.h"

namespace tarnwick {

struct GraphicsContext {
  uint32_t preview_texture = 0;  // GL texture name; 0 until the first run starts
  uint32_t preview_width = 0;    // size of preview_texture in pixels
  uint32_t preview_height = 0;
  bool preview_outdated = false;  // may lack tiles the engine finished after its last upload

  // Replaces the preview texture by a new RGBA8 texture of width x height, transparent black.
  // When creation fails the texture is 0 and the stored size is unchanged.
  void create_preview_texture(uint32_t width, uint32_t height);
  // Copies the whole image into the preview texture, which must be of its size.
  void upload_preview(const PixelBuffer& pixels);
  // Deletes the texture. Needs the GL context, so it runs before the window goes.
  void release();

  std::vector<uint8_t> staging;  // the image as bytes, reused by every upload
};

}  // namespace tarnwick
