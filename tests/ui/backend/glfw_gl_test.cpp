// The GLFW + OpenGL 3 window backend on a private X server: the preview texture it creates, the
// rows an upload writes into it, and what it reports about its renderer.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_backend.h"
#include "render/pixel_buffer.h"
#include "tests/support/x_session.h"

namespace tarnwick {
namespace {

class GlfwGlBackend : public ::testing::Test {
 protected:
  GlfwGlBackend() {
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    std::string error;
    backend = WindowBackend::create(320, 200, "backend test", error);
    EXPECT_NE(backend.get(), nullptr) << error;
  }
  ~GlfwGlBackend() override {
    if (backend != nullptr) backend->shutdown();
    ImGui::DestroyContext();
  }

  // The preview texture's pixels as RGBA bytes, rows top to bottom.
  std::vector<uint8_t> texture_bytes() const {
    std::vector<uint8_t> bytes(static_cast<size_t>(backend->preview_width()) *
                               backend->preview_height() * 4);
    glBindTexture(GL_TEXTURE_2D,
                  static_cast<GLuint>(reinterpret_cast<intptr_t>(backend->preview_texture())));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
  }

  // Bytes of row `y` of an image `width` pixels wide.
  static std::vector<uint8_t> row(const std::vector<uint8_t>& image, int width, int y) {
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(y) * width * 4;
    return std::vector<uint8_t>(begin, begin + width * 4);
  }

  test_support::XServer x;
  std::unique_ptr<WindowBackend> backend;
};

TEST_F(GlfwGlBackend, UploadsWriteTheirRowsInPlaceAndNothingElse) {
  ASSERT_NE(backend.get(), nullptr);
  EXPECT_EQ(backend->preview_texture(), ImTextureID{});
  ASSERT_TRUE(backend->create_preview_texture(4, 3));
  EXPECT_NE(backend->preview_texture(), ImTextureID{});
  EXPECT_EQ(backend->preview_width(), 4u);
  EXPECT_EQ(backend->preview_height(), 3u);
  EXPECT_TRUE(backend->preview_outdated);
  const std::vector<uint8_t> zero(4 * 3 * 4, 0);
  EXPECT_EQ(texture_bytes(), zero) << "a new texture is transparent black";

  PixelBuffer pixels(4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      pixels.store(x, y, static_cast<uint8_t>(10 * y + x), static_cast<uint8_t>(100 + x),
                   static_cast<uint8_t>(200 + y), 255);
    }
  }
  const std::vector<uint8_t> image = pixels.snapshot();

  // Rows 1 and 2; the count past the image's end is cut there.
  backend->upload_preview(pixels, 1, 5);
  std::vector<uint8_t> now = texture_bytes();
  EXPECT_EQ(row(now, 4, 0), row(zero, 4, 0)) << "row 0 was not asked for";
  EXPECT_EQ(row(now, 4, 1), row(image, 4, 1));
  EXPECT_EQ(row(now, 4, 2), row(image, 4, 2));

  // Rows outside the image change nothing.
  pixels.store(0, 0, 1, 2, 3, 255);
  backend->upload_preview(pixels, 3, 1);
  backend->upload_preview(pixels, 0, 0);
  EXPECT_EQ(texture_bytes(), now);

  backend->upload_preview(pixels, 0, 3);
  EXPECT_EQ(texture_bytes(), pixels.snapshot());

  // A new texture starts empty again, at its own size.
  ASSERT_TRUE(backend->create_preview_texture(2, 2));
  EXPECT_EQ(texture_bytes(), std::vector<uint8_t>(2 * 2 * 4, 0));

  backend->release_preview();
  EXPECT_EQ(backend->preview_texture(), ImTextureID{});
}

TEST_F(GlfwGlBackend, ThePrivateServerDrawsInSoftwareAtNinetySixDpi) {
  ASSERT_NE(backend.get(), nullptr);
  // Xvfb has no graphics hardware: Mesa's software rasteriser draws its frames.
  EXPECT_TRUE(backend->software_renderer())
      << reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  EXPECT_FLOAT_EQ(backend->dpi(), 96.0f);
  EXPECT_FALSE(backend->close_requested());
}

}  // namespace
}  // namespace tarnwick
