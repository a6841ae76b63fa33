#include "ui/cpu_graph.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ui/colour.h"
#include "tests/ui/headless_imgui.h"
#include "tests/ui/test_profile.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_driver.h"
#include "ui/theme.h"

namespace tarnwick::ui {
namespace {

using test_support::HeadlessImGui;
using test_support::rgba;

// 299 pixels wide, so one step of the curve is exactly one pixel.
const GraphFrame kFrame = graph_frame(ImVec2(10, 20), ImVec2(307, 208));

CpuUtilizationMonitor monitor_with(std::vector<float> values, int32_t head) {
  CpuUtilizationMonitor monitor([] { return 0.0; }, [] { return std::nullopt; });
  for (size_t slot = 0; slot < values.size(); ++slot) monitor.ring_values[slot] = values[slot];
  monitor.ring_count = static_cast<int32_t>(values.size());
  monitor.ring_head = head;
  return monitor;
}

TEST(GraphFrame, EightPixelsShortOfTheRoomAndAtLeast80High) {
  EXPECT_FLOAT_EQ(kFrame.width, 299);
  EXPECT_FLOAT_EQ(kFrame.height, 200);
  EXPECT_FLOAT_EQ(kFrame.right, 309);
  EXPECT_FLOAT_EQ(kFrame.bottom, 220);
  const struct {
    float available;
    float height;
  } cases[] = {{0, 80}, {50, 80}, {88, 80}, {89, 81}, {-20, 80}};
  for (const auto& c : cases) {
    const GraphFrame frame = graph_frame(ImVec2(0, 100), ImVec2(400, c.available));
    EXPECT_FLOAT_EQ(frame.height, c.height) << c.available;
    EXPECT_FLOAT_EQ(frame.bottom, 100 + c.height) << c.available;
  }
  // Percentages go up from the bottom; the 100 line is the top edge.
  EXPECT_FLOAT_EQ(graph_y(kFrame, 100), 20);
  EXPECT_FLOAT_EQ(graph_y(kFrame, 25), 170);
  EXPECT_FLOAT_EQ(graph_y(kFrame, 0), 220);
}

TEST(CurveSegments, NoneBeforeTwoValues) {
  EXPECT_TRUE(curve_segments(monitor_with({}, 0), kFrame).empty());
  EXPECT_TRUE(curve_segments(monitor_with({50}, 1), kFrame).empty());
}

TEST(CurveSegments, APartlyFilledRingHugsTheRightEdge) {
  const std::vector<CurveSegment> segments = curve_segments(monitor_with({10, 50, 100}, 3), kFrame);
  ASSERT_EQ(segments.size(), 2u);
  // 297 empty slots on the left: the oldest value sits at x = origin + 297 steps.
  EXPECT_FLOAT_EQ(segments[0].x0, 10 + 297);
  EXPECT_FLOAT_EQ(segments[0].x1, 10 + 298);
  EXPECT_FLOAT_EQ(segments[0].y0, 220 - 20);
  EXPECT_FLOAT_EQ(segments[0].y1, 220 - 100);
  EXPECT_FLOAT_EQ(segments[1].x1, kFrame.right);
  EXPECT_FLOAT_EQ(segments[1].y1, 20);
}

TEST(CurveSegments, AFullRingStartsAtTheHeadAndSpansTheWidth) {
  // Slot k holds k / 3 percent; the head at slot 5 is the oldest value, slot 4 the newest.
  std::vector<float> values(300);
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k) / 3;
  const std::vector<CurveSegment> segments = curve_segments(monitor_with(values, 5), kFrame);
  ASSERT_EQ(segments.size(), 299u);
  EXPECT_FLOAT_EQ(segments.front().x0, kFrame.origin.x);
  EXPECT_FLOAT_EQ(segments.front().y0, graph_y(kFrame, 5.0f / 3));
  EXPECT_FLOAT_EQ(segments.front().y1, graph_y(kFrame, 6.0f / 3));
  // Across the wrap from slot 299 to slot 0.
  EXPECT_FLOAT_EQ(segments[294].y0, graph_y(kFrame, 299.0f / 3));
  EXPECT_FLOAT_EQ(segments[294].y1, graph_y(kFrame, 0));
  EXPECT_FLOAT_EQ(segments.back().x1, kFrame.right);
  EXPECT_FLOAT_EQ(segments.back().y1, graph_y(kFrame, 4.0f / 3));
  for (size_t k = 1; k < segments.size(); ++k) {
    ASSERT_FLOAT_EQ(segments[k].x0, segments[k - 1].x1) << k;
    ASSERT_FLOAT_EQ(segments[k].y0, segments[k - 1].y1) << k;
  }
}

TEST(CurveSegments, NewestSampledValueIsAtTheRightEdgeAfterTheRingWraps) {
  double now = 0;
  SystemTimes times;
  CpuUtilizationMonitor monitor([&] { return now; }, [&] { return times; });
  for (int frame = 0; frame < 320; ++frame) {
    // 40 % busy in every interval, then 100 % for the last one.
    const uint64_t busy = frame == 319 ? 100 : 40;
    times.user += busy;
    times.kernel += 100 - busy;
    times.idle += 100 - busy;
    monitor.sample_cpu(true);
    now += 0.5;
  }
  ASSERT_EQ(monitor.ring_count, 300);
  const std::vector<CurveSegment> segments = curve_segments(monitor, kFrame);
  EXPECT_FLOAT_EQ(segments.back().x1, kFrame.right);
  EXPECT_FLOAT_EQ(segments.back().y1, graph_y(kFrame, monitor.smoothed_percent));
  EXPECT_LT(segments.back().y1, segments.back().y0);  // the jump to 100 % goes up
}

// The curve is the theme's accent, its line more opaque than its fill, and both fade once the
// run ends.
TEST(CurveColours, TheAccentBrightWhileRunningDimAfter) {
  const auto alpha = [](ImU32 colour) { return colour >> 24; };
  const auto hue = [](ImU32 colour) { return colour & 0x00FFFFFFu; };
  for (const bool running : {true, false}) {
    const CurveColours colours = curve_colours(running);
    EXPECT_EQ(hue(colours.fill), hue(kAccentPacked)) << running;
    EXPECT_EQ(hue(colours.line), hue(kAccentPacked)) << running;
    EXPECT_GT(alpha(colours.line), alpha(colours.fill)) << running;
    EXPECT_GT(alpha(colours.fill), 0u) << running;
  }
  EXPECT_GT(alpha(curve_colours(true).fill), alpha(curve_colours(false).fill));
  EXPECT_GT(alpha(curve_colours(true).line), alpha(curve_colours(false).line));
}

TEST(GraphFigure, LiveValueWhileRunningAverageAfter) {
  CpuUtilizationMonitor monitor = monitor_with({}, 0);
  monitor.smoothed_percent = 56.6f;
  monitor.percent_sum = 150.0;
  monitor.percent_count = 2;
  GraphFigure figure = graph_figure(monitor, true);
  EXPECT_EQ(figure.text, "57%");
  EXPECT_EQ(rgba(figure.colour), (std::array<float, 4>{1, 1, 1, 1}));
  figure = graph_figure(monitor, false);
  EXPECT_EQ(figure.text, "avg 75%");
  EXPECT_EQ(rgba(figure.colour), rgba(kLabelGrey));
  monitor.percent_count = 0;
  EXPECT_EQ(graph_figure(monitor, false).text, "avg 0%");
}

// Top-to-bottom extent of the vertices drawn in `colour`, 0 when there are none.
float drawn_height(ImU32 colour) {
  const std::vector<ImVec2> points = HeadlessImGui::vertices_of(colour);
  if (points.empty()) return 0;
  const auto [low, high] = std::minmax_element(
      points.begin(), points.end(), [](const ImVec2& a, const ImVec2& b) { return a.y < b.y; });
  return high->y - low->y;
}

TEST(DrawCpuGraph, AbsentWithoutValuesThenFrameAloneThenTheDimCurve) {
  // Samples enough that the run started below is still going when the frame steps the driver.
  AppState app("/nonexistent/history.json", test_support::test_profile(4000));
  CpuUtilizationMonitor& monitor = app.cpu_monitor;
  HeadlessImGui ui(ImVec2(600, 120));  // too little room: the graph keeps its 80 pixels
  ImVec2 before, after;
  const auto draw = [&] {
    before = ImGui::GetCursorScreenPos();
    draw_cpu_graph(app, nullptr);
    after = ImGui::GetCursorScreenPos();
  };

  ui.frame(draw);
  EXPECT_EQ(before.y, after.y);
  EXPECT_TRUE(HeadlessImGui::vertices_of(kGraphBackground).empty());

  // One value after a run: title, figure, background, grid and border, but no curve.
  monitor.ring_values[0] = 40;
  monitor.ring_count = 1;
  monitor.ring_head = 1;
  ui.frame(draw);
  EXPECT_GT(after.y, before.y + 80);
  EXPECT_NEAR(drawn_height(kGraphBackground), 80, 1.5);
  EXPECT_FALSE(HeadlessImGui::vertices_of(kGraphBorder).empty());
  EXPECT_TRUE(HeadlessImGui::vertices_of(kCurveLineDone).empty());
  EXPECT_TRUE(HeadlessImGui::vertices_of(kCurveFillDone).empty());

  monitor.ring_values[1] = 60;
  monitor.ring_values[2] = 80;
  monitor.ring_count = 3;
  monitor.ring_head = 3;
  ui.frame(draw);
  EXPECT_FALSE(HeadlessImGui::vertices_of(kCurveLineDone).empty());
  EXPECT_FALSE(HeadlessImGui::vertices_of(kCurveFillDone).empty());
  EXPECT_TRUE(HeadlessImGui::vertices_of(kCurveLineRunning).empty());

  // A new run clears the ring in the driver's step of its first frame, before anything is drawn.
  click_single_core(app);
  ui.frame([&] {
    step_run_driver(app);
    draw();
  });
  click_cancel(app);
  EXPECT_TRUE(app.frame_sampled_running);
  EXPECT_EQ(monitor.ring_count, 0);
  EXPECT_EQ(before.y, after.y);
  EXPECT_TRUE(HeadlessImGui::vertices_of(kGraphBackground).empty());
}

}  // namespace
}  // namespace tarnwick::ui
