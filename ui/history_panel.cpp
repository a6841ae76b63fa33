// The stored runs as a table, newest first, each with a button that deletes it.
#include "ui/history_panel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/app_state.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

std::vector<HistoryRow> history_rows(const std::vector<RunRecord>& runs) {
  std::vector<HistoryRow> rows;
  rows.reserve(runs.size());
  for (std::int64_t i = static_cast<std::int64_t>(runs.size()) - 1; i >= 0; --i) {
    const RunRecord& run = runs[static_cast<size_t>(i)];
    HistoryRow row;
    row.index = i;
    row.number = static_cast<int>(i + 1);
    const bool single = run.type == "single";
    row.type_label = single ? "SC" : "MC";
    row.type_colour = single ? kAccent : kOrange;
    row.score = run.score;
    char time[32];
    std::snprintf(time, sizeof time, "%.1fs", run.time_seconds);
    row.time_text = time;
    row.date_text = run.date.substr(0, 10);
    char id[32];
    std::snprintf(id, sizeof id, "X##del%d", static_cast<int>(i));
    row.delete_id = id;
    rows.push_back(std::move(row));
  }
  return rows;
}

float delete_button_shift(float room, float button_width, float date_extent) {
  if (room >= button_width) return 0;
  return std::max(room - button_width, -date_extent);
}

}  // namespace ui

void draw_history(AppState& app) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::kOrange);
  ImGui::Text("RESULTS HISTORY");
  ImGui::PopStyleColor(1);
  ImGui::Separator();
  ImGui::Spacing();

  const std::vector<RunRecord>& runs = app.history.runs();
  if (runs.empty()) {
    ImGui::TextColored(ui::kDimGrey, "No results yet");
    return;
  }

  constexpr ImGuiTableFlags kFlags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
  if (!ImGui::BeginTable("##history", 5, kFlags, ImVec2(0, 200), 0)) return;
  ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 30);
  ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 50);
  ImGui::TableSetupColumn("Score", ImGuiTableColumnFlags_WidthFixed, 60);
  ImGui::TableSetupColumn("Time", ImGuiTableColumnFlags_WidthFixed, 60);
  ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthStretch, 0);
  ImGui::TableHeadersRow();

  // Deleting inside the loop would shift the runs under the rows still to draw.
  std::int64_t pending_delete = -1;
  const float button_width = ImGui::CalcTextSize("X").x + 2 * ImGui::GetStyle().FramePadding.x;
  for (const ui::HistoryRow& row : ui::history_rows(runs)) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::Text("%d", row.number);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextColored(row.type_colour, "%s", row.type_label);
    ImGui::TableSetColumnIndex(2);
    ImGui::Text("%d", row.score);
    ImGui::TableSetColumnIndex(3);
    ImGui::Text("%s", row.time_text.c_str());
    ImGui::TableSetColumnIndex(4);
    const float cell_start = ImGui::GetCursorPosX();
    ImGui::Text("%s", row.date_text.c_str());
    ImGui::SameLine(0, -1);
    const float shift = ui::delete_button_shift(ImGui::GetContentRegionAvail().x, button_width,
                                                ImGui::GetCursorPosX() - cell_start);
    if (shift != 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    ImGui::PushStyleColor(ImGuiCol_Button, ui::kDeleteButton);
    const bool clicked = ImGui::SmallButton(row.delete_id.c_str());
    ImGui::PopStyleColor(1);
    if (clicked) pending_delete = row.index;
  }
  ImGui::EndTable();

  if (pending_delete >= 0 && pending_delete < static_cast<std::int64_t>(runs.size())) {
    app.history.remove_at(pending_delete);
  }
}

}  // namespace tarnwick
