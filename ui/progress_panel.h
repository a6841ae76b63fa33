// What the progress line under the render preview decides: its text, and the geometry and
// colours of the progress bar. Sizes are pixels, not scaled by the DPI.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

#include "bench/benchmark_engine.h"
#include "ui/theme.h"

namespace tarnwick::ui {

// Packed draw-list colours (alpha, blue, green, red from the top byte down).
inline constexpr ImU32 kBarBackground = 0xFF151515;
inline constexpr ImU32 kBarFillRunning = kAccentPacked;
inline constexpr ImU32 kBarFillIdle = 0xFF80A000;  // a darker teal once the run has ended
inline constexpr ImU32 kBarOutline = 0xFF303030;
inline constexpr float kBarRounding = 4;

// The progress line of a frame.
struct ProgressView {
  float fraction = 0;      // tiles done / tile count; 0 before any tile list
  double elapsed = 0;      // seconds shown
  bool show_text = false;  // only during a run or once some progress exists
  std::string text;        // "%d / %d tiles  |  %.1f%%  |  %.1fs"
};
// The engine's snapshot of the current or last run: its elapsed time runs while the run is
// active and is the run's own time once it has ended, finished or cancelled; 0 before the first
// run.
ProgressView progress_view(const RunProgress& progress);

// The progress bar at p0 for an available width `available`: a 20-pixel high bar 8 pixels
// narrower than the line, its fill, and during a run a highlight sweeping the fill twice a
// second.
struct ProgressBar {
  ImVec2 min, max;  // the background and the outline
  bool fill = false;
  ImVec2 fill_max;  // the fill runs from min to fill_max
  ImU32 fill_colour = 0;
  bool highlight = false;
  ImVec2 highlight_min, highlight_max;
  ImU32 highlight_colour = 0;  // white with an alpha of 0 at the ends of a sweep, 40 mid-way
};
ProgressBar progress_bar(ImVec2 p0, float available, float fraction, bool running, double time);

}  // namespace tarnwick::ui
