// Where the window's parts are on a screenshot, found from their colours rather than assumed, so
// a test fails on what the user would see.
#pragma once

#include <optional>
#include <vector>

#include "tests/support/x_session.h"

namespace tarnwick::test_support {

// Colours of the theme as they reach the screen.
inline constexpr Rgb kWindowBg{13, 13, 13};
inline constexpr Rgb kChildBg{20, 20, 20};
inline constexpr Rgb kBorder{38, 38, 38};
inline constexpr Rgb kAccent{0, 212, 170};
inline constexpr Rgb kTealButton{0, 128, 102};
inline constexpr Rgb kOrangeButton{153, 64, 26};

struct Span {
  int begin = 0;  // first pixel
  int end = 0;    // one past the last
  int middle() const { return (begin + end) / 2; }
  int size() const { return end - begin; }
};

// The three bordered columns, each from its left to its right border line (inclusive), and their
// common top and bottom border lines.
struct Columns {
  Span left, centre, right;
  int top = 0, bottom = 0;
};

// Runs of consecutive positions in [begin, end) for which `match` holds.
std::vector<Span> runs(int begin, int end, const std::function<bool(int)>& match);
// Runs of pixels matching `match` down column x, from y0 to y1.
std::vector<Span> runs_in_column(const Screenshot& shot, int x, int y0, int y1,
                                 const std::function<bool(Rgb)>& match);

// Where the columns of a window whose client area starts at (wx, wy) and is client_width x
// client_height pixels (1600 x 900 unless said) must be at the DPI scale `scale` (1 at 96 DPI):
// the window's own column widths (ui/main_window.h) after 12 pixels of padding, with gaps of 8
// (both scaled as the toolkit scales its style: rounded down); at 96 DPI 280 | 8 | the rest less
// 624 | 8 | 320. The top and bottom border lines are found down the left column.
std::optional<Columns> find_columns(const Screenshot& shot, int wx, int wy, int client_width = 1600,
                                    int client_height = 900, float scale = 1.0f);

// A style size of the theme (given at 96 DPI) at the DPI scale `scale`, rounded down as the
// toolkit rounds the sizes it scales.
int scaled(float size, float scale);

// Whether all six side borders are where `columns` says, along row y.
bool borders_at(const Screenshot& shot, const Columns& columns, int y);

// The vertical extents of buttons of `colour` down the middle of the left column.
std::vector<Span> find_buttons(const Screenshot& shot, const Columns& columns, Rgb colour,
                               int tolerance = 6);

// The Cancel button under the run buttons (the last of which is `run_both`), drawn in the default
// button colour during a run.
std::optional<Span> cancel_button(const Screenshot& shot, const Columns& columns,
                                  const Span& run_both);

}  // namespace tarnwick::test_support
