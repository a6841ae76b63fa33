/*
 * Combines computed and measured positions: the columns' left and right edges come from the
 * window's own layout function, while their top and bottom lines and the buttons come from
 * scanning one pixel column for colours. The scans rest on runs, which groups matching rows into
 * half-open spans. find_columns goes first, since its result places the probes of borders_at,
 * find_buttons and cancel_button. Coordinates are those of the whole screenshot, not of the
 * window.
 */
#include "tests/support/window_layout.h"

#include <algorithm>
#include <cmath>

#include "ui/main_window.h"

namespace tarnwick::test_support {

std::vector<Span> runs(int begin, int end, const std::function<bool(int)>& match) {
  std::vector<Span> found;
  for (int i = begin; i < end; ++i) {
    if (!match(i)) continue;
    // Positions arrive in ascending order, so only the last span can touch i: matches at 3, 4 and
    // 7 give {3, 5} and {7, 8}.
    if (!found.empty() && found.back().end == i) {
      found.back().end = i + 1;
    } else {
      found.push_back(Span{i, i + 1});
    }
  }
  return found;
}

std::vector<Span> runs_in_column(const Screenshot& shot, int x, int y0, int y1,
                                 const std::function<bool(Rgb)>& match) {
  return runs(y0, y1, [&](int y) { return match(shot.at(x, y)); });
}

int scaled(float size, float scale) {
  return static_cast<int>(std::floor(size * scale));
}

std::optional<Columns> find_columns(const Screenshot& shot, int wx, int wy, int client_width,
                                    int client_height, float scale) {
  const int padding = scaled(12, scale);
  const int gap = scaled(8, scale);
  const ui::ColumnWidths widths =
      ui::column_widths(static_cast<float>(client_width - 2 * padding), scale);
  Columns columns;
  // With wx 0, scale 1 and a left width of 280, left is {12, 292} and the centre column begins at
  // 300.
  columns.left = Span{wx + padding, wx + padding + static_cast<int>(widths.left)};
  columns.centre =
      Span{columns.left.end + gap, columns.left.end + gap + static_cast<int>(widths.centre)};
  columns.right =
      Span{columns.centre.end + gap, columns.centre.end + gap + static_cast<int>(widths.right)};
  // The column's own top and bottom lines have its background on their inner side; the header's
  // separator has the window's background on both.
  const int x = columns.left.begin + 20;
  const std::vector<Span> rows =
      runs_in_column(shot, x, wy, wy + client_height, [](Rgb p) { return near(p, kBorder, 3); });
  std::optional<int> top, bottom;
  for (const Span& row : rows) {
    // Only the first match sets the top. The tolerance of 3 keeps the two backgrounds apart: 13
    // accepts 10 to 16 and 20 accepts 17 to 23, while 6 would make them overlap.
    if (!top && near(shot.at(x, row.end), kChildBg, 3)) top = row.begin;
    if (near(shot.at(x, row.begin - 1), kChildBg, 3) && near(shot.at(x, row.end), kWindowBg, 3)) {
      // Each later match overwrites this, so the lowest one wins.
      bottom = row.begin;
    }
  }
  if (!top || !bottom) return std::nullopt;
  columns.top = *top;
  columns.bottom = *bottom;
  return columns;
}

bool borders_at(const Screenshot& shot, const Columns& columns, int y) {
  for (const Span& column : {columns.left, columns.centre, columns.right}) {
    if (!near(shot.at(column.begin, y), kBorder, 3) ||
        !near(shot.at(column.end - 1, y), kBorder, 3) ||
        !near(shot.at(column.begin - 1, y), kWindowBg, 3) ||
        !near(shot.at(column.end, y), kWindowBg, 3)) {
      return false;
    }
  }
  return true;
}

std::vector<Span> find_buttons(const Screenshot& shot, const Columns& columns, Rgb colour,
                               int tolerance) {
  // Near the buttons' left edge, clear of their centred labels.
  std::vector<Span> bands =
      runs_in_column(shot, columns.left.begin + 20, columns.top, columns.bottom,
                     [&](Rgb p) { return near(p, colour, tolerance); });
  std::vector<Span> buttons;
  for (const Span& band : bands) {
    if (band.size() >= 20) buttons.push_back(band);
  }
  return buttons;
}

std::optional<Span> cancel_button(const Screenshot& shot, const Columns& c, const Span& run_both) {
  const std::vector<Span> bands =
      runs_in_column(shot, c.left.begin + 20, run_both.end + 2, c.bottom,
                     [](Rgb p) { return near(p, kBorder, 2); });
  // Thin border lines share the button's colour, so height tells them apart; the first tall enough
  // band from the top is taken.
  const auto button =
      std::find_if(bands.begin(), bands.end(), [](const Span& s) { return s.size() >= 25; });
  if (button == bands.end()) return std::nullopt;
  return *button;
}

}  // namespace tarnwick::test_support
