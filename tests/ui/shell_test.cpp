#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "app/frame_pacing.h"
#include "app/icon.h"
#include "app/resize_request.h"
#include "app/software_renderer.h"
#include "ui/main_window.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(ResizeRequest, MinimisedAsksNothingAndLastSizeWins) {
  ResizeRequest request;
  note_resize(request, 0, 0, true);
  note_resize(request, 800, 600, true);
  EXPECT_FALSE(request.pending);

  note_resize(request, 1200, 700, false);
  note_resize(request, 0, 0, false);  // an empty framebuffer is no size to draw at
  note_resize(request, 1280, 720, false);
  EXPECT_TRUE(request.pending);
  EXPECT_EQ(request.width, 1280u);
  EXPECT_EQ(request.height, 720u);
}

TEST(FramePacing, WaitsOnlyWhenTheDisplayDidNot) {
  const nanoseconds period = display_period_for(60);
  EXPECT_EQ(period, nanoseconds(16'666'666));
  // Paced by vertical sync: the frame took about a period.
  EXPECT_EQ(pacing_wait(period, period), nanoseconds(0));
  EXPECT_EQ(pacing_wait(milliseconds(13), period), nanoseconds(0));
  // Not paced: the rest of the period is waited out.
  EXPECT_EQ(pacing_wait(milliseconds(1), period), period - milliseconds(1));
  EXPECT_EQ(pacing_wait(nanoseconds(0), period), period);
  // Unknown or absurd refresh rates count as 60 Hz; a 144 Hz display keeps its own period.
  EXPECT_EQ(display_period_for(0), period);
  EXPECT_EQ(display_period_for(10000), period);
  EXPECT_EQ(display_period_for(144), nanoseconds(6'944'444));
}

TEST(IdleWait, FullRateWhileActiveAndForAMomentAfterThenTwoFramesASecond) {
  const struct {
    milliseconds since_active;
    milliseconds wait;
  } cases[] = {
      {milliseconds(0), milliseconds(0)},       // input, a run or a request this very frame
      {milliseconds(16), milliseconds(0)},      // the frame after a run ended
      {milliseconds(999), milliseconds(0)},     // still within the moment after
      {milliseconds(1000), milliseconds(500)},  // idle: wait for input, at most half a second
      {milliseconds(600000), milliseconds(500)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idle_wait(c.since_active), c.wait) << c.since_active.count() << " ms";
  }
}

TEST(SoftwareRenderer, KnownRasterisersByWholeWordOnly) {
  const struct {
    std::string_view renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"SWR (LLVM 12.0.1, 256 bits)", true},
      {"Software Rasterizer", true},
      {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
      {"Microsoft Basic Render Driver", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce RTX 3080/PCIe/SSE2", false},
      {"virgl", false},
      {"SWRX 9000", false},  // a name that merely begins like one
      {"LLVMPIPE", false},   // drivers report their names in their own case
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
  }
}

TEST(ColumnWidths, FixedSidesScaleAndTheCentreTakesTheRest) {
  const ui::ColumnWidths at96 = ui::column_widths(1576, 1.0f);
  EXPECT_FLOAT_EQ(at96.left, 280);
  EXPECT_FLOAT_EQ(at96.right, 320);
  EXPECT_FLOAT_EQ(at96.centre, 952);
  const ui::ColumnWidths at144 = ui::column_widths(1576, 1.5f);
  EXPECT_FLOAT_EQ(at144.left, 420);
  EXPECT_FLOAT_EQ(at144.right, 480);
  EXPECT_FLOAT_EQ(at144.centre, 640);
  // Too narrow for the side columns: the centre goes to zero or below, unguarded.
  EXPECT_FLOAT_EQ(ui::column_widths(624, 1.0f).centre, 0);
  EXPECT_LT(ui::column_widths(500, 1.0f).centre, 0);
}

TEST(Icon, BothSizesShowTheTileGridOnATransparentCorner) {
  for (int size : {16, 48}) {
    const auto pixels = draw_icon(size);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(size * size * 4));
    EXPECT_EQ(pixels[3], 0) << "rounded corner is transparent at " << size;
    // The centre tile is done (teal), the bottom-right one still empty.
    const size_t centre = (static_cast<size_t>(size / 2) * size + size / 2) * 4;
    EXPECT_EQ(pixels[centre + 0], 0);
    EXPECT_EQ(pixels[centre + 1], 212);
    EXPECT_EQ(pixels[centre + 2], 170);
    const size_t late = (static_cast<size_t>(size * 3 / 4) * size + size * 3 / 4) * 4;
    EXPECT_EQ(pixels[late + 1], 38) << size;
  }
}

}  // namespace
}  // namespace tarnwick
