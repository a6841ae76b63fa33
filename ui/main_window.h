// The arithmetic of the main window's layout.
#pragma once

namespace tarnwick::ui {

struct ColumnWidths {
  float left = 0;    // system information, controls, score
  float centre = 0;  // preview, progress, CPU graph
  float right = 0;   // history and leaderboard tabs
};

// Widths of the three columns for `available` pixels on the line and the DPI scale. The centre
// takes what the fixed side columns and the two gaps leave; it is not guarded against a window
// too narrow for the side columns.
inline ColumnWidths column_widths(float available, float scale) {
  return ColumnWidths{280 * scale, available - 280 * scale - 320 * scale - 24 * scale, 320 * scale};
}

}  // namespace tarnwick::ui
