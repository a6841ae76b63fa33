/*
 * Checks the progress panel's arithmetic as plain values, with no toolkit context or frame. One
 * test feeds run progress in and compares the text and fraction that come out; the other passes a
 * position, width, fraction, running flag and clock time and compares the resulting rectangles and
 * colours.
 */
#include "ui/progress_panel.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ProgressView, TextAndWhenItShows) {
  struct Case {
    const char* what;
    RunProgress progress;
    bool shows;
    const char* text;
  };
  // Text is hidden only when nothing runs and the tile total is zero. A zero total during a run
  // must still read 0.0%, although 0 / 0 has no value. 23 / 80 is 28.75% and 1 / 80 is 1.25%, both
  // halfway between two printable decimals, so the arithmetic's precision and rounding show in the
  // text.
  const Case cases[] = {
      {"before the first run", {false, 0, 0, 0.0}, false, ""},
      {"first frames of the first run", {true, 0, 0, 0.0}, true, "0 / 0 tiles  |  0.0%  |  0.0s"},
      {"half-way", {true, 1020, 2040, 2.5}, true, "1020 / 2040 tiles  |  50.0%  |  2.5s"},
      {"percent in single precision",
       {true, 23, 80, 0.1},
       true,
       "23 / 80 tiles  |  28.8%  |  0.1s"},
      {"percent in single precision, low",
       {true, 1, 80, 0.0},
       true,
       "1 / 80 tiles  |  1.2%  |  0.0s"},
      {"finished: the run's own time",
       {false, 2040, 2040, 12.34},
       true,
       "2040 / 2040 tiles  |  100.0%  |  12.3s"},
      {"cancelled: the time until it stopped",
       {false, 700, 2040, 7.5},
       true,
       "700 / 2040 tiles  |  34.3%  |  7.5s"},
      {"a new run before its tiles are laid out: the previous total",
       {true, 0, 2040, 0.0},
       true,
       "0 / 2040 tiles  |  0.0%  |  0.0s"},
  };
  for (const Case& c : cases) {
    const ui::ProgressView view = ui::progress_view(c.progress);
    EXPECT_EQ(view.show_text, c.shows) << c.what;
    EXPECT_EQ(view.text, c.text) << c.what;
  }
  // The fraction runs from 0 to 1, unlike the printed percentage: 510 / 2040 is 0.25.
  EXPECT_FLOAT_EQ(ui::progress_view({true, 510, 2040, 0.0}).fraction, 0.25f);
}

TEST(ProgressBar, FillColourAndTheSweepingHighlight) {
  const ImVec2 p0(10, 20);
  // 508 available: the bar is 500 x 20; half done fills 250.
  const ui::ProgressBar empty = ui::progress_bar(p0, 508, 0, true, 0.25);
  EXPECT_FLOAT_EQ(empty.max.x, 510);
  EXPECT_FLOAT_EQ(empty.max.y, 40);
  EXPECT_FALSE(empty.fill);
  // The highlight lies on the fill, so a running bar at zero has neither.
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
  // A sweep takes half a second and crosses the 250 pixel fill from x = 10. At 0.4375 it is 0.875
  // through: 10 + 218.75 = 228.75, and its 40 pixel width would reach 268.75, so it stops at 260.
  // Alpha, the top byte, peaks at 40 mid-sweep and is back to 10 here.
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

}  // namespace
}  // namespace tarnwick
