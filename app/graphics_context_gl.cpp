// The preview texture on OpenGL: one RGBA8 texture, replaced whole at each run start and
// refilled with glTexSubImage2D every frame of a run and once after it.
#include <GL/gl.h>

#include "app/graphics_context.h"

namespace tarnwick {

void GraphicsContext::create_preview_texture(uint32_t width, uint32_t height) {
  if (preview_texture != 0) {
    GLuint old = preview_texture;
    glDeleteTextures(1, &old);
    preview_texture = 0;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return;
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Starts transparent black, as the engine's buffer does before any tile is done.
  std::vector<uint8_t> zero(static_cast<size_t>(width) * height * 4, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return;
  }
  preview_texture = texture;
  preview_width = width;
  preview_height = height;
  preview_outdated = true;
}

void GraphicsContext::upload_preview(const PixelBuffer& pixels) {
  if (preview_texture == 0 || pixels.size_bytes() == 0) return;
  staging.resize(pixels.size_bytes());
  pixels.copy_to(staging.data());
  glBindTexture(GL_TEXTURE_2D, preview_texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels.width(), pixels.height(), GL_RGBA,
                  GL_UNSIGNED_BYTE, staging.data());
}

void GraphicsContext::release() {
  if (preview_texture != 0) {
    GLuint texture = preview_texture;
    glDeleteTextures(1, &texture);
    preview_texture = 0;
  }
  staging = {};
}

}  // namespace tarnwick
