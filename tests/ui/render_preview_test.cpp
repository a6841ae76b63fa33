#include "ui/render_preview.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <vector>

#include "tests/support/nowhere_endpoint.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/headless_imgui.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/preview_graphics.h"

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

TEST(ProgressView, TextElapsedTimeAndWhenItShows) {
  struct Case {
    const char* what;
    bool running;
    int32_t done, count;
    int64_t start_ns, end_ns, now_ns;
    bool shows;
    const char* text;
  };
  const Case cases[] = {
      {"before the first run", false, 0, 0, 0, 0, 5'000'000'000, false, ""},
      {"first frames of the first run", true, 0, 0, 0, 0, 2'500'000'000, true,
       "0 / 0 tiles  |  0.0%  |  2.5s"},
      {"half-way", true, 1020, 2040, 1'000'000'000, 0, 3'500'000'000, true,
       "1020 / 2040 tiles  |  50.0%  |  2.5s"},
      {"percent in single precision", true, 23, 80, 0, 0, 100'000'000, true,
       "23 / 80 tiles  |  28.8%  |  0.1s"},
      {"percent in single precision, low", true, 1, 80, 0, 0, 0, true,
       "1 / 80 tiles  |  1.2%  |  0.0s"},
      {"finished: the run's own time, however long ago", false, 2040, 2040, 1'000'000'000,
       13'340'000'000, 99'000'000'000, true, "2040 / 2040 tiles  |  100.0%  |  12.3s"},
      {"cancelled: the time until it stopped", false, 700, 2040, 2'000'000'000, 9'500'000'000,
       60'000'000'000, true, "700 / 2040 tiles  |  34.3%  |  7.5s"},
      {"a new run before its start stamp: the previous run's start", true, 0, 2040, 1'000'000'000,
       13'340'000'000, 14'000'000'000, true, "0 / 2040 tiles  |  0.0%  |  13.0s"},
  };
  for (const Case& c : cases) {
    const ui::ProgressView view =
        ui::progress_view(c.running, c.done, c.count, c.start_ns, c.end_ns, c.now_ns);
    EXPECT_EQ(view.show_text, c.shows) << c.what;
    EXPECT_EQ(view.text, c.text) << c.what;
  }
  EXPECT_FLOAT_EQ(ui::progress_view(true, 510, 2040, 0, 0, 0).fraction, 0.25f);
}

TEST(ProgressBar, FillColourAndTheSweepingHighlight) {
  const ImVec2 p0(10, 20);
  // 508 available: the bar is 500 x 20; half done fills 250.
  const ui::ProgressBar empty = ui::progress_bar(p0, 508, 0, true, 0.25);
  EXPECT_FLOAT_EQ(empty.max.x, 510);
  EXPECT_FLOAT_EQ(empty.max.y, 40);
  EXPECT_FALSE(empty.fill);
  EXPECT_FALSE(empty.highlight);

  const ui::ProgressBar idle = ui::progress_bar(p0, 508, 0.5f, false, 0.25);
  EXPECT_TRUE(idle.fill);
  EXPECT_FLOAT_EQ(idle.fill_max.x, 260);
  EXPECT_EQ(idle.fill_colour, 0xFF80A000u);
  EXPECT_FALSE(idle.highlight);

  struct Case {
    double time;
    float x0, x1;
    ImU32 colour;
  };
  const Case sweeps[] = {
      {0.0, 10, 50, 0x00FFFFFFu},           // start of a sweep: invisible
      {0.125, 72.5f, 112.5f, 0x14FFFFFFu},  // a quarter in: alpha 20
      {12.25, 135, 175, 0x28FFFFFFu},       // mid-sweep: alpha 40
      {0.4375, 228.75f, 260, 0x0AFFFFFFu},  // clipped at the end of the fill
  };
  for (const Case& c : sweeps) {
    const ui::ProgressBar bar = ui::progress_bar(p0, 508, 0.5f, true, c.time);
    EXPECT_EQ(bar.fill_colour, 0xFFAAD400u);
    ASSERT_TRUE(bar.highlight) << c.time;
    EXPECT_FLOAT_EQ(bar.highlight_min.x, c.x0) << c.time;
    EXPECT_FLOAT_EQ(bar.highlight_max.x, c.x1) << c.time;
    EXPECT_FLOAT_EQ(bar.highlight_min.y, 20) << c.time;
    EXPECT_FLOAT_EQ(bar.highlight_max.y, 40) << c.time;
    EXPECT_EQ(bar.highlight_colour, c.colour) << c.time;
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
    app.emplace(dir.file("history.json"), test_support::nowhere_endpoint());
    app->gfx = &gfx;
  }
  ~PreviewPanel() override {
    app->leaderboard.shutdown();
    app.reset();
  }

  // The engine's image as a run leaves it: `width` x `height`, one finished pixel.
  void image(int32_t width, int32_t height) {
    app->engine.width = width;
    app->engine.height = height;
    app->engine.pixels.reset(width, height);
    app->engine.pixels.store(1, height - 1, 10, 20, 30, 255);
  }

  void frame() {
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
};

TEST_F(PreviewPanel, WholeImageEveryFrameOfARunOnceAfterAndDrawnFromTheTexture) {
  image(4, 3);
  frame();  // before the first run: no texture, the placeholder
  EXPECT_TRUE(gfx.uploads.empty());
  EXPECT_TRUE(gfx.created.empty());

  // A run starts: the controls make a texture of the image's size.
  gfx.create_preview_texture(4, 3);
  app->engine.running = true;
  frame();
  frame();
  ASSERT_EQ(gfx.uploads.size(), 2u);
  for (const auto& upload : gfx.uploads) {
    EXPECT_EQ(upload.first_row, 0u);
    EXPECT_EQ(upload.row_count, 3u);
    EXPECT_EQ(upload.image, app->engine.pixels.snapshot());
  }
  EXPECT_TRUE(gfx.preview_outdated);
  EXPECT_TRUE(texture_drawn());

  // The run has ended: one more upload with its last tiles, then the texture keeps the image.
  app->engine.running = false;
  frame();
  EXPECT_EQ(gfx.uploads.size(), 3u);
  EXPECT_FALSE(gfx.preview_outdated);
  frame();
  EXPECT_EQ(gfx.uploads.size(), 3u);
  EXPECT_TRUE(texture_drawn());
  EXPECT_EQ(gfx.created.size(), 1u);
}

TEST_F(PreviewPanel, ATextureOfAnotherSizeIsRecreatedAndOneThatFailsIsNotFilled) {
  image(8, 6);
  gfx.create_preview_texture(4, 3);
  app->engine.running = true;
  frame();
  ASSERT_EQ(gfx.created.size(), 2u);
  EXPECT_EQ(gfx.created.back(), std::make_pair(8u, 6u));
  ASSERT_EQ(gfx.uploads.size(), 1u);
  EXPECT_EQ(gfx.uploads[0].row_count, 6u);

  image(16, 12);
  gfx.fail_creation = true;
  frame();
  EXPECT_EQ(gfx.created.size(), 3u);
  EXPECT_EQ(gfx.uploads.size(), 1u);
  EXPECT_FALSE(texture_drawn());  // the placeholder instead
}

}  // namespace
}  // namespace tarnwick
