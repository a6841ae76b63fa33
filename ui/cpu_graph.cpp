// The CPU utilisation graph under the preview: the figure and the curve of the last 300 values,
// after the run driver's sampler step of this frame.
#include "ui/cpu_graph.h"

#include <algorithm>
#include <cstdio>

#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

namespace {

constexpr int kRing = CpuUtilizationMonitor::kRingSize;
const ImVec4 kFigureWhite{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

// The minimum applies after the margin is taken off: with 60 pixels available, 60 - 8 = 52 is
// raised to 80, so the graph can reach past the room it was given.
GraphFrame graph_frame(ImVec2 origin, ImVec2 available) {
  GraphFrame frame;
  frame.origin = origin;
  frame.width = available.x - 8;
  frame.height = std::max(available.y - 8, kGraphMinHeight);
  frame.right = origin.x + frame.width;
  frame.bottom = origin.y + frame.height;
  return frame;
}

// Screen y grows downward, so a higher percentage gives a smaller y: with bottom 300 and height
// 200, 25 percent lands at 300 - 50 = 250. The value is not clamped, so only 0 to 100 stays inside
// the frame.
float graph_y(const GraphFrame& frame, float percent) {
  return frame.bottom - frame.height * percent * 0.01f;
}

std::vector<CurveSegment> curve_segments(const CpuUtilizationMonitor& monitor,
                                         const GraphFrame& frame) {
  std::vector<CurveSegment> segments;
  const int count = monitor.ring_count;
  if (count < 2) return segments;
  // Until the ring is full its values are read from slot 0. Once it is full, ring_head is taken as
  // the slot of the oldest value, and the modulo below wraps the reading past the end.
  const int oldest = count == kRing ? monitor.ring_head : 0;
  const float step = frame.width / (kRing - 1);
  // Steps without a value yet stay blank on the left: with 3 values the shift is 297, so the two
  // segments cover steps 297 to 298 and 298 to 299, the last being the right edge.
  const int shift = kRing - count;
  segments.reserve(static_cast<size_t>(count - 1));
  for (int i = 1; i < count; ++i) {
    const float a = monitor.ring_values[static_cast<size_t>((oldest + i - 1) % kRing)];
    const float b = monitor.ring_values[static_cast<size_t>((oldest + i) % kRing)];
    CurveSegment segment;
    segment.x0 = frame.origin.x + static_cast<float>(i + shift - 1) * step;
    segment.x1 = frame.origin.x + static_cast<float>(i + shift) * step;
    segment.y0 = graph_y(frame, a);
    segment.y1 = graph_y(frame, b);
    segments.push_back(segment);
  }
  return segments;
}

CurveColours curve_colours(bool running) {
  return running ? CurveColours{kCurveFillRunning, kCurveLineRunning}
                 : CurveColours{kCurveFillDone, kCurveLineDone};
}

GraphFigure graph_figure(const CpuUtilizationMonitor& monitor, bool running) {
  char text[32];
  if (running) {
    std::snprintf(text, sizeof text, "%.0f%%", monitor.smoothed_percent);
    return {text, kFigureWhite};
  }
  std::snprintf(text, sizeof text, "avg %.0f%%", static_cast<float>(monitor.average_percent()));
  return {text, kLabelGrey};
}

}  // namespace ui

void draw_cpu_graph(AppState& app, ImFont* font) {
  // The run driver took this frame's sample; the graph draws with the flag it was taken with.
  const CpuUtilizationMonitor& monitor = app.cpu_monitor;
  const bool running = app.frame_sampled_running;
  // Nothing at all until the first value of the first run, nor at the start of each later run.
  if (monitor.ring_count <= 0) return;

  ImGui::Spacing();
  ui::draw_title_text("CPU UTILIZATION", ui::kAccent);
  ImGui::SameLine(0, -1);
  if (font != nullptr) ImGui::PushFont(font);
  const ui::GraphFigure figure = ui::graph_figure(monitor, running);
  // The text itself contains a percent sign, so it is passed as an argument and not as the format.
  ImGui::TextColored(figure.colour, "%s", figure.text.c_str());
  if (font != nullptr) ImGui::PopFont();
  ImGui::Separator();

  // Read after the title and separator are laid out, so that the frame begins below them.
  const ui::GraphFrame frame =
      ui::graph_frame(ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail());
  const ImVec2 corner(frame.right, frame.bottom);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(frame.origin, corner, ui::kGraphBackground, 4, ImDrawFlags_RoundCornersAll);

  for (int percent : {25, 50, 75, 100}) {
    const float y = ui::graph_y(frame, static_cast<float>(percent));
    draw->AddLine(ImVec2(frame.origin.x, y), ImVec2(frame.right, y), ui::kGraphGrid, 1);
    char label[8];
    std::snprintf(label, sizeof label, "%d%%", percent);
    draw->AddText(ImVec2(frame.origin.x + 4, y + 2), ui::kGraphGridLabel, label);
  }

  const ui::CurveColours colours = ui::curve_colours(running);
  for (const ui::CurveSegment& s : ui::curve_segments(monitor, frame)) {
    // The corners follow the outline, along the curve and back along the bottom edge, so that the
    // quad does not cross itself.
    draw->AddQuadFilled(ImVec2(s.x0, s.y0), ImVec2(s.x1, s.y1), ImVec2(s.x1, frame.bottom),
                        ImVec2(s.x0, frame.bottom), colours.fill);
    draw->AddLine(ImVec2(s.x0, s.y0), ImVec2(s.x1, s.y1), colours.line, 1.5f);
  }

  draw->AddRect(frame.origin, corner, ui::kGraphBorder, 4, ImDrawFlags_RoundCornersAll, 1);
  // Draw-list calls do not move the layout cursor. This item claims the graph's area, so that
  // whatever is laid out next does not land on top of it.
  ImGui::Dummy(ImVec2(frame.width, frame.height));
}

}  // namespace tarnwick
