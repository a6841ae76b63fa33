// The whole client area as one borderless, immovable window. The run driver has taken this
// frame's finished result before it is drawn, so no panel sees a result still waiting.
#include "ui/main_window.h"

#include "common/version.h"
#include "ui/app_state.h"
#include "ui/imgui_compat.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick {

void draw_main_window(AppState& app) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowSize(viewport->WorkSize, ImGuiCond_Always);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##main", nullptr, kFlags);

  // Header: product word and version in the title face, the run indicator near the right edge.
  if (app.font_title != nullptr) ImGui::PushFont(app.font_title);
  ImGui::TextColored(ui::kAccent, "TARNWICK");
  ImGui::SameLine(0, -1);
  ImGui::TextColored(ui::kDimGrey, "v" TARNWICK_VERSION);
  if (app.font_title != nullptr) ImGui::PopFont();
  ImGui::SameLine(ImGui::GetWindowWidth() - 200, -1);
  if (app.engine.running()) {
    ImGui::TextColored(ui::kAccent, "RUNNING...");
  } else {
    // Ends the header line as the indicator would, so that the separator stays under it and
    // nothing below moves when a run starts or ends.
    ImGui::NewLine();
  }

  ImGui::Separator();
  ImGui::Spacing();

  const ui::ColumnWidths widths =
      ui::column_widths(ImGui::GetContentRegionAvail().x, app.dpi_scale);

  ui::begin_bordered_child("##left", ImVec2(widths.left, -1));
  draw_system_info(app, app.font_mono);
  draw_benchmark_controls(app);
  draw_score(app, app.font_score);
  ImGui::EndChild();

  ImGui::SameLine(0, -1);
  ui::begin_bordered_child("##center", ImVec2(widths.centre, -1));
  draw_render_preview(app);
  draw_progress(app, app.font_mono);
  draw_cpu_graph(app, app.font_mono);
  ImGui::EndChild();

  ImGui::SameLine(0, -1);
  ui::begin_bordered_child("##right", ImVec2(widths.right, -1));
  if (ImGui::BeginTabBar("##right_tabs", 0)) {
    if (ImGui::BeginTabItem("History", nullptr, 0)) {
      draw_history(app);
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Leaderboard", nullptr, 0)) {
      draw_leaderboard(app);
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ImGui::EndChild();

  ImGui::End();
}

}  // namespace tarnwick
