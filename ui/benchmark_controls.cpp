// The "BENCHMARK" panel: the run buttons and Cancel. It reports clicks to the run driver, which
// has already taken this frame's finished result before anything was drawn.
#include "ui/benchmark_controls.h"

#include <cstdio>

#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_driver.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

std::string multi_core_label(unsigned logical_processors) {
  char label[64];
  std::snprintf(label, sizeof label, "  Multi-Core (%dT)  ", static_cast<int>(logical_processors));
  return label;
}

}  // namespace ui

void draw_benchmark_controls(AppState& app) {
  ImGui::Spacing();
  ui::draw_panel_title("BENCHMARK", ui::kOrange);
  ImGui::Spacing();

  // As the driver read it before the frame: in the frame in which "Run Both" starts its second
  // run the buttons are still enabled, and a click on them then starts nothing.
  const bool was_running = app.frame_was_running;
  ImGui::BeginDisabled(was_running);
  const float w = ImGui::GetContentRegionAvail().x;

  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.0f, 0.5f, 0.4f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.0f, 0.65f, 0.52f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.0f, 0.75f, 0.6f, 1.0f));
  if (ImGui::Button("  Single-Core  ", ImVec2(w, 35))) click_single_core(app);
  const std::string multi_label = ui::multi_core_label(app.profile.processors);
  if (ImGui::Button(multi_label.c_str(), ImVec2(w, 35))) click_multi_core(app);
  ImGui::PopStyleColor(3);

  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.6f, 0.25f, 0.1f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.75f, 0.32f, 0.12f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.9f, 0.4f, 0.15f, 1.0f));
  if (ImGui::Button("  Run Both  ", ImVec2(w, 35))) click_run_both(app);
  ImGui::PopStyleColor(3);
  ImGui::EndDisabled();

  if (was_running) {
    ImGui::Spacing();
    if (ImGui::Button("  Cancel  ", ImVec2(w, 30))) click_cancel(app);
  }
}

}  // namespace tarnwick
