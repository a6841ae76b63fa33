// The line under the render preview: the run's progress as text (tiles, percent, seconds) and
// as a bar whose fill is bright with a sweeping highlight during a run and darker after it.
#include "ui/progress_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/app_state.h"
#include "ui/panels.h"

namespace tarnwick {

namespace ui {

ProgressView progress_view(const RunProgress& progress) {
  ProgressView view;
  // Before any tile list the count is 0, and the guard keeps 0/0 from giving NaN. With 3 of 12
  // tiles done the fraction is 0.25.
  view.fraction = progress.tile_count != 0 ? static_cast<float>(progress.tiles_done) /
                                                 static_cast<float>(progress.tile_count)
                                           : 0.0f;
  view.elapsed = progress.elapsed_seconds;
  // A run cancelled before its first tile leaves no text; one cancelled later keeps its line.
  view.show_text = progress.running || view.fraction > 0;
  if (view.show_text) {
    const float percent = view.fraction * 100.0f;
    char text[128];
    std::snprintf(text, sizeof text, "%d / %d tiles  |  %.1f%%  |  %.1fs", progress.tiles_done,
                  progress.tile_count, percent, view.elapsed);
    view.text = text;
  }
  return view;
}

ProgressBar progress_bar(ImVec2 p0, float available, float fraction, bool running, double time) {
  ProgressBar bar;
  const float width = available - 8;
  bar.min = p0;
  bar.max = ImVec2(p0.x + width, p0.y + 20);
  // Written as a negation so that NaN also leaves just the background and outline.
  if (!(fraction > 0)) return bar;

  const float f = width * fraction;
  bar.fill = true;
  bar.fill_max = ImVec2(p0.x + f, p0.y + 20);
  bar.fill_colour = running ? kBarFillRunning : kBarFillIdle;
  if (!running) return bar;

  const double sweep = time * 2;
  // The fractional part: at 10.3 s the sweep is 20.6 and t is 0.6.
  const double t = sweep - std::floor(sweep);  // one sweep every half second
  const float x0 = p0.x + static_cast<float>(t) * f;
  // The highlight is cut off at the fill's end: with f = 100 and t = 0.8 it spans 80 to 100, not
  // 120.
  const float x1 = std::min(x0 + 40, p0.x + f);
  // t stays in [0, 1), so alpha stays within 0 to 40 and the shift below gets no negative value; t
  // = 0.25 gives 20.
  const int alpha = static_cast<int>(40 - std::abs(t - 0.5) * 80);
  bar.highlight = true;
  bar.highlight_min = ImVec2(x0, p0.y);
  bar.highlight_max = ImVec2(x1, p0.y + 20);
  bar.highlight_colour = (static_cast<ImU32>(alpha) << 24) | 0x00FFFFFFu;
  return bar;
}

}  // namespace ui

void draw_progress(AppState& app, ImFont* font) {
  ImGui::Spacing();
  ImGui::Spacing();

  // One snapshot per frame, so text, fill and highlight agree.
  const RunProgress progress = app.engine.progress();
  const bool running = progress.running;
  const ui::ProgressView view = ui::progress_view(progress);

  if (view.show_text) {
    if (font != nullptr) ImGui::PushFont(font);
    // The text contains a percent sign, so it goes through "%s" and not as the format itself.
    ImGui::TextColored(ImVec4(0.7f, 0.7f, 0.7f, 1.0f), "%s", view.text.c_str());
    if (font != nullptr) ImGui::PopFont();
  }

  // The cursor is read after the text, which places the bar below it.
  const ui::ProgressBar bar =
      ui::progress_bar(ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail().x, view.fraction,
                       running, ImGui::GetTime());
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  draw_list->AddRectFilled(bar.min, bar.max, ui::kBarBackground, ui::kBarRounding);
  if (bar.fill) draw_list->AddRectFilled(bar.min, bar.fill_max, bar.fill_colour, ui::kBarRounding);
  if (bar.highlight) {
    draw_list->AddRectFilled(bar.highlight_min, bar.highlight_max, bar.highlight_colour,
                             ui::kBarRounding);
  }
  draw_list->AddRect(bar.min, bar.max, ui::kBarOutline, ui::kBarRounding, 0, 1);
  // Draw-list calls don't move the layout cursor; this reserves the bar's area so the next panel
  // starts below it.
  ImGui::Dummy(ImVec2(bar.max.x - bar.min.x, bar.max.y - bar.min.y));
}

}  // namespace tarnwick
