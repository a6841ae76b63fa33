// The description of this machine as label and value rows at the top of the left column.
#include "ui/system_info_panel.h"

#include <cstdio>

#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

std::vector<SystemInfoRow> system_info_rows(const SystemInfo& info) {
  char clock[32];
  std::snprintf(clock, sizeof clock, "%.2f GHz", info.base_clock_ghz);
  char vram[32];
  std::snprintf(vram, sizeof vram, "%llu MB", static_cast<unsigned long long>(info.vram_mb));
  char ram[64];
  std::snprintf(ram, sizeof ram, "%llu MB", static_cast<unsigned long long>(info.ram_total_mb));
  const std::string cores =
      std::to_string(info.physical_cores) + "C / " + std::to_string(info.logical_threads) + "T";
  const SystemInfoRow spacing{"", "", true};
  return {
      {"CPU", info.cpu_name},
      {"Cores", cores},
      {"Freq", clock},
      {"L1", info.l1_cache},
      {"L2", info.l2_cache},
      {"L3", info.l3_cache},
      spacing,
      {"GPU", info.gpu_name},
      {"VRAM", vram},
      {"RAM", ram},
      spacing,
      {"OS", info.os_name},
      {"PC", info.computer_name},
  };
}

}  // namespace ui

void draw_system_info(AppState& app, ImFont* font) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::kAccent);
  ImGui::Text("SYSTEM INFO");
  ImGui::PopStyleColor(1);
  ImGui::Separator();
  ImGui::Spacing();

  // The value column starts at the same place on every row, six body-font heights in.
  const float value_x = 6 * ImGui::GetFontSize();
  for (const ui::SystemInfoRow& row : ui::system_info_rows(app.sysinfo)) {
    if (row.spacing) {
      ImGui::Spacing();
      continue;
    }
    ImGui::TextColored(ui::kLabelGrey, "%s", row.label);
    ImGui::SameLine(value_x, -1);
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextWrapped("%s", row.value.c_str());
    if (font != nullptr) ImGui::PopFont();
  }
}

}  // namespace tarnwick
