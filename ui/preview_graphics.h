// What the panels need of the graphics device: the preview texture, created at the start of each
// run and filled from the engine's image. Each window backend implements it (OpenGL 3, Direct3D
// 11); the panels see only this and hand the texture to the toolkit as an ImTextureID.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "render/pixel_buffer.h"

namespace tarnwick {

class PreviewGraphics {
 public:
  virtual ~PreviewGraphics() = default;

  // Replaces the preview texture by a new RGBA8 texture of width x height, transparent black.
  // Returns false, with no texture and the stored size unchanged, when creation fails.
  virtual bool create_preview_texture(uint32_t width, uint32_t height) = 0;
  // Copies rows [first_row, first_row + row_count) of the image into the texture, which has the
  // image's size. Rows outside the image are ignored.
  virtual void upload_preview(const PixelBuffer& pixels, uint32_t first_row,
                              uint32_t row_count) = 0;
  // Releases the texture; needs the device, so it runs before the window goes.
  virtual void release_preview() = 0;

  // The texture for ImGui::Image, or 0 before the first run.
  ImTextureID preview_texture() const { return texture_; }
  uint32_t preview_width() const { return width_; }
  uint32_t preview_height() const { return height_; }

  // May lack tiles the engine finished after the last upload (set during a run and on creation).
  bool preview_outdated = false;

 protected:
  ImTextureID texture_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace tarnwick
