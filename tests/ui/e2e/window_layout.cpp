/*
 * Locates the window's three columns and its buttons in a screenshot by colour, so that checks can
 * aim at real pixels. The two run scanners turn matching pixels along a line into half-open spans,
 * and the other functions build on them or on single pixel reads. find_columns comes first: its
 * Columns result is what borders_at and find_buttons take.
 */
#include "tests/ui/e2e/window_layout.h"

namespace tarnwick::test {

std::vector<Span> runs_in_row(const Screenshot& shot, int y, int x0, int x1,
                              const std::function<bool(Rgb)>& match) {
  std::vector<Span> runs;
  for (int x = x0; x < x1; ++x) {
    if (!match(shot.at(x, y))) continue;
    // A pixel touching the last run extends it: matches at x = 3, 4 and 7 give [3, 5) and [7, 8).
    if (!runs.empty() && runs.back().end == x) {
      runs.back().end = x + 1;
    } else {
      runs.push_back(Span{x, x + 1});
    }
  }
  return runs;
}

std::vector<Span> runs_in_column(const Screenshot& shot, int x, int y0, int y1,
                                 const std::function<bool(Rgb)>& match) {
  std::vector<Span> runs;
  for (int y = y0; y < y1; ++y) {
    if (!match(shot.at(x, y))) continue;
    if (!runs.empty() && runs.back().end == y) {
      runs.back().end = y + 1;
    } else {
      runs.push_back(Span{y, y + 1});
    }
  }
  return runs;
}

std::optional<Columns> find_columns(const Screenshot& shot, int wx, int wy) {
  Columns columns;
  // The horizontal spans are computed, not searched for: wx = 160 gives [172, 452), [460, 1412)
  // and [1420, 1740). Only borders_at compares them with the pixels.
  columns.left = Span{wx + 12, wx + 12 + 280};
  columns.centre = Span{columns.left.end + 8, columns.left.end + 8 + (1576 - 624)};
  columns.right = Span{columns.centre.end + 8, columns.centre.end + 8 + 320};
  // The column's own top and bottom lines have its background on their inner side; the header's
  // separator has the window's background on both.
  const int x = columns.left.begin + 20;
  const std::vector<Span> rows =
      runs_in_column(shot, x, wy, wy + 900, [](Rgb p) { return near(p, kBorder, 3); });
  std::optional<int> top, bottom;
  for (const Span& row : rows) {
    if (!top && near(shot.at(x, row.end), kChildBg, 3)) top = row.begin;
    // The first fitting row stays the top, but a later fitting row replaces the bottom. A line
    // inside the column has its background below too, so it cannot pass as the bottom.
    if (near(shot.at(x, row.begin - 1), kChildBg, 3) && near(shot.at(x, row.end), kWindowBg, 3)) {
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
    // Spans exclude their end, so end - 1 is the border's last pixel and end is already outside.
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
    // Drops thin bands of the same colour: 19 rows are ignored, 20 count as a button.
    if (band.size() >= 20) buttons.push_back(band);
  }
  return buttons;
}

}  // namespace tarnwick::test
