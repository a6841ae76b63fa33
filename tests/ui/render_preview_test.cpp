#include "ui/render_preview.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/ui/headless_imgui.h"
#include "tests/ui/test_profile.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/preview_graphics.h"
#include "ui/run_driver.h"

namespace tarnwick {
namespace {

using ui::PreviewUpload;

TEST(PreviewFit, FitsTheBoxAndCentresInTheRegion) {
  struct Case {
    const char* what;
    float aw, ah;
    uint32_t tw, th;
    float width, height, indent;
  };
  const Case cases[] = {
      // Box 884 x 480; 884 / (16/9) = 497.25 is too high, so the height decides.
      {"height-bound", 900, 800, 1920, 1080, 853.3333f, 480, 23.33333f},
      // Box 884 x 1260: the width decides and the image sits 8 pixels in.
      {"width-bound", 900, 2000, 1920, 1080, 884, 497.25f, 8},
      {"square image in a wide box", 1000, 800, 100, 100, 480, 480, 260},
      {"texture without area", 900, 800, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ui::PreviewBox box = ui::preview_box(c.aw, c.ah);
    const ui::PreviewFit fit = ui::fit_preview(c.aw, box, c.tw, c.th);
    EXPECT_NEAR(fit.width, c.width, 1e-3) << c.what;
    EXPECT_NEAR(fit.height, c.height, 1e-3) << c.what;
    EXPECT_NEAR(fit.indent, c.indent, 1e-3) << c.what;
  }
  const ui::PreviewBox box = ui::preview_box(900, 800);
  EXPECT_FLOAT_EQ(box.width, 884);
  EXPECT_FLOAT_EQ(box.height, 480);
}

TEST(PreviewUpload, DuringARunAndOnceAfterIntoAnExistingTextureOfTheImageSize) {
  struct Case {
    const char* what;
    bool graphics, running, outdated, texture;
    uint32_t tw, th;
    size_t bytes;
    int32_t w, h;
    PreviewUpload expected;
  };
  const size_t full = 1920u * 1080u * 4u;
  const Case cases[] = {
      {"every frame of a run", true, true, true, true, 1920, 1080, full, 1920, 1080,
       PreviewUpload::upload},
      {"the first frame of a run", true, true, false, true, 1920, 1080, full, 1920, 1080,
       PreviewUpload::upload},
      // Also a run too short to be seen running: its texture is new, so outdated.
      {"the run has ended: once more, with its last tiles", true, false, true, true, 1920, 1080,
       full, 1920, 1080, PreviewUpload::upload},
      {"after that the texture keeps the image", true, false, false, true, 1920, 1080, full, 1920,
       1080, PreviewUpload::none},
      {"no graphics", false, true, true, true, 1920, 1080, full, 1920, 1080, PreviewUpload::none},
      {"no texture yet", true, true, true, false, 0, 0, full, 1920, 1080, PreviewUpload::none},
      {"no pixels", true, true, true, true, 0, 0, 0, 0, 0, PreviewUpload::none},
      {"width differs", true, true, true, true, 192, 1080, full, 1920, 1080,
       PreviewUpload::recreate_and_upload},
      {"height differs", true, true, true, true, 1920, 108, full, 1920, 1080,
       PreviewUpload::recreate_and_upload},
      {"size differs after the run", true, false, true, true, 192, 108, full, 1920, 1080,
       PreviewUpload::recreate_and_upload},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::decide_upload(c.graphics, c.running, c.outdated, c.texture, c.tw, c.th, c.bytes,
                                c.w, c.h),
              c.expected)
        << c.what;
  }
}

// A preview texture that only records what the panel asks of it.
class RecordingGraphics : public PreviewGraphics {
 public:
  struct Upload {
    uint32_t first_row, row_count;
    std::vector<uint8_t> image;  // the whole buffer as the panel handed it over
  };

  bool create_preview_texture(uint32_t width, uint32_t height) override {
    created.emplace_back(width, height);
    if (fail_creation) {
      texture_ = 0;
      return false;
    }
    texture_ = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x5A5A));
    width_ = width;
    height_ = height;
    preview_outdated = true;
    return true;
  }
  void upload_preview(const PixelBuffer& pixels, uint32_t first_row, uint32_t row_count) override {
    uploads.push_back({first_row, row_count, pixels.snapshot()});
  }
  void release_preview() override { texture_ = 0; }

  bool fail_creation = false;
  std::vector<std::pair<uint32_t, uint32_t>> created;
  std::vector<Upload> uploads;
};

class PreviewPanel : public ::testing::Test {
 protected:
  PreviewPanel() {
    app.emplace(dir.file("history.json"), test_support::test_profile());
    app->gfx = &gfx;
  }
  ~PreviewPanel() override {
    app->leaderboard.shutdown();
    app.reset();
  }

  // An image as a run leaves it: `width` x `height` in tiles two rows high, one finished pixel
  // in the last row, counted as a finished tile.
  void image(int32_t width, int32_t height) {
    pixels.reset(width, height);
    finished.reset(height, 2);
    finish_tile(1, height - 1);
  }

  // A worker finishing the tile with the pixel (x, y).
  void finish_tile(int32_t x, int32_t y) {
    pixels.store(x, y, 10, 20, static_cast<uint8_t>(30 + y), 255);
    finished.tile_finished(y - y % 2);
  }

  // The uploads so far as (first row, row count).
  std::vector<std::pair<uint32_t, uint32_t>> rows_uploaded() const {
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    for (const auto& upload : gfx.uploads) rows.emplace_back(upload.first_row, upload.row_count);
    return rows;
  }

  // The driver's preview step, then the panel.
  void frame() {
    ui::update_preview(&gfx, taken, running, pixels, finished);
    imgui.frame([&] { draw_render_preview(*app); });
  }

  // Whether the last frame drew anything with the preview texture.
  bool texture_drawn() const {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
      for (const ImDrawCmd& command : data->CmdLists[list]->CmdBuffer) {
        if (gfx.preview_texture() != 0 && command.TextureId == gfx.preview_texture() &&
            command.ElemCount > 0) {
          return true;
        }
      }
    }
    return false;
  }

  test_support::HeadlessImGui imgui{ImVec2(900, 800)};
  test_support::TempFolder dir;
  RecordingGraphics gfx;
  std::optional<AppState> app;
  PixelBuffer pixels;
  FinishedRows finished;
  FinishedRowsReader taken;
  bool running = false;
};

TEST_F(PreviewPanel, NewlyFinishedRowsEachFrameOfARunTheRestOnceAfterDrawnFromTheTexture) {
  using Rows = std::vector<std::pair<uint32_t, uint32_t>>;
  image(4, 6);
  frame();  // before the first run: no texture, the placeholder
  EXPECT_TRUE(gfx.uploads.empty());
  EXPECT_TRUE(gfx.created.empty());

  // A run starts: the controls make a texture of the image's size.
  gfx.create_preview_texture(4, 6);
  running = true;
  frame();
  EXPECT_EQ(rows_uploaded(), (Rows{{4, 2}})) << "the rows of the finished tile";
  EXPECT_EQ(gfx.uploads[0].image, pixels.snapshot());
  frame();
  EXPECT_EQ(gfx.uploads.size(), 1u) << "nothing finished since";
  finish_tile(0, 0);
  finish_tile(3, 3);
  frame();
  EXPECT_EQ(rows_uploaded(), (Rows{{4, 2}, {0, 4}})) << "two bands of tiles in one copy";
  EXPECT_TRUE(gfx.preview_outdated);
  EXPECT_TRUE(texture_drawn());

  // A tile finishes after the last frame of the run: it goes in once more when the run has
  // ended, then the texture keeps the image.
  finish_tile(2, 5);
  running = false;
  frame();
  EXPECT_EQ(rows_uploaded(), (Rows{{4, 2}, {0, 4}, {4, 2}}));
  EXPECT_EQ(gfx.uploads.back().image, pixels.snapshot());
  EXPECT_FALSE(gfx.preview_outdated);
  frame();
  EXPECT_EQ(gfx.uploads.size(), 3u);
  EXPECT_TRUE(texture_drawn());
  EXPECT_EQ(gfx.created.size(), 1u);
}

TEST_F(PreviewPanel, ATextureOfAnotherSizeIsRecreatedRefilledAndOneThatFailsIsNotFilled) {
  using Rows = std::vector<std::pair<uint32_t, uint32_t>>;
  image(8, 6);
  finish_tile(0, 0);
  gfx.create_preview_texture(4, 3);
  running = true;
  frame();
  ASSERT_EQ(gfx.created.size(), 2u);
  EXPECT_EQ(gfx.created.back(), std::make_pair(8u, 6u));
  EXPECT_EQ(rows_uploaded(), (Rows{{0, 2}, {4, 2}}));

  // Replaced by an empty texture of another size: recreated, and every finished row goes into
  // it again, not only those finished since the last copy.
  gfx.create_preview_texture(4, 3);
  frame();
  ASSERT_EQ(gfx.created.size(), 4u);
  EXPECT_EQ(rows_uploaded(), (Rows{{0, 2}, {4, 2}, {0, 2}, {4, 2}}));

  image(16, 12);
  gfx.fail_creation = true;
  frame();
  EXPECT_EQ(gfx.created.size(), 5u);
  EXPECT_EQ(gfx.uploads.size(), 4u);
  EXPECT_FALSE(texture_drawn());  // the placeholder instead
}

}  // namespace
}  // namespace tarnwick
