// The geometry and colours of the CPU utilisation graph, computed from the sampler's ring.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "sys/cpu_utilization_monitor.h"
#include "ui/theme.h"

namespace tarnwick::ui {

// Packed draw-list colours: alpha in the top byte, then blue, green, red.
inline constexpr ImU32 kGraphBackground = 0xFF0A0A0A;
inline constexpr ImU32 kGraphGrid = 0xFF1A1A1A;
inline constexpr ImU32 kGraphGridLabel = 0xFF303030;
inline constexpr ImU32 kGraphBorder = 0xFF202020;
inline constexpr ImU32 kCurveFillRunning = accent_packed(0x25);  // brighter during a run
inline constexpr ImU32 kCurveFillDone = accent_packed(0x15);
inline constexpr ImU32 kCurveLineRunning = accent_packed(0xDD);
inline constexpr ImU32 kCurveLineDone = accent_packed(0x80);
inline constexpr float kGraphMinHeight = 80;  // pixels, however little room is left

// The graph's rectangle in screen pixels.
struct GraphFrame {
  ImVec2 origin;  // top-left corner
  float width = 0;
  float height = 0;
  float right = 0;   // origin.x + width
  float bottom = 0;  // origin.y + height
};

// The rectangle at the cursor `origin` for the `available` content size: 8 pixels short of it
// both ways, and never less than kGraphMinHeight high.
GraphFrame graph_frame(ImVec2 origin, ImVec2 available);

// The height of the grid line for `percent`, measured up from the bottom edge.
float graph_y(const GraphFrame& frame, float percent);

// One piece of the curve between two neighbouring values.
struct CurveSegment {
  float x0 = 0, y0 = 0;  // the older value
  float x1 = 0, y1 = 0;  // the newer value
};

// The curve through the ring's values, oldest first. 300 values span the width exactly and the
// newest always lands on the right edge, so a ring that is not full yet hugs the right side.
// Empty for fewer than two values.
std::vector<CurveSegment> curve_segments(const CpuUtilizationMonitor& monitor,
                                         const GraphFrame& frame);

struct CurveColours {
  ImU32 fill = 0;  // the area under the curve
  ImU32 line = 0;  // the curve itself
};

// Bright while a run is in progress, dim once it is over.
CurveColours curve_colours(bool running);

// The figure beside the title: the live smoothed value during a run, the run's average after.
struct GraphFigure {
  std::string text;  // "57%" or "avg 57%"
  ImVec4 colour;     // white while running, grey after
};

GraphFigure graph_figure(const CpuUtilizationMonitor& monitor, bool running);

}  // namespace tarnwick::ui
