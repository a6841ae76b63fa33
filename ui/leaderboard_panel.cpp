// The online boards: a status line with a Refresh button, then one tab per board. The panel only
// reads the client and reports a click on Refresh.
#include "ui/leaderboard_panel.h"

#include <utility>

#include "common/run_type.h"
#include "net/leaderboard_report.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

StatusLine status_line(const LeaderboardStatus& status) {
  if (status.pending_requests > 0) return {StatusLine::Kind::loading, "Loading...", kAccent};
  if (status.submit.kind != SubmitStatus::Kind::none) {
    const ImVec4 colour = status.submit.is_error() ? kStatusErrorRed : kLabelGrey;
    return {StatusLine::Kind::submit_status, status.submit.text(), colour};
  }
  if (status.fetch_error.empty()) return {StatusLine::Kind::none, "", ImVec4()};
  return {StatusLine::Kind::fetch_error, status.fetch_error, kFetchErrorRed};
}

void draw_leaderboard_table(const std::vector<LeaderboardEntry>& rows, const std::string& own_cpu,
                            const char* table_id) {
  if (rows.empty()) {
    ImGui::TextColored(kDimGrey, "No data yet");
    return;
  }
  constexpr ImGuiTableFlags kFlags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
  if (!ImGui::BeginTable(table_id, 4, kFlags, ImVec2(0, -1), 0)) return;
  ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 30);
  ImGui::TableSetupColumn("CPU", ImGuiTableColumnFlags_WidthStretch, 0);
  ImGui::TableSetupColumn("Score", ImGuiTableColumnFlags_WidthFixed, 60);
  ImGui::TableSetupColumn("Runs", ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableHeadersRow();

  for (size_t i = 0; i < rows.size(); ++i) {
    const LeaderboardEntry& row = rows[i];
    const bool own = is_own_row(row, own_cpu);
    ImGui::TableNextRow(0, 0);
    if (own) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, accent_packed(32));
    ImGui::TableSetColumnIndex(0);
    ImGui::Text("%d", static_cast<int>(i + 1));
    ImGui::TableSetColumnIndex(1);
    // Long names wrap within the column, this machine's as well as the others.
    if (own) ImGui::PushStyleColor(ImGuiCol_Text, kAccent);
    ImGui::TextWrapped("%s", row.cpu.c_str());
    if (own) ImGui::PopStyleColor();
    ImGui::TableSetColumnIndex(2);
    ImGui::Text("%d", row.avg_score);
    ImGui::TableSetColumnIndex(3);
    ImGui::TextColored(kLabelGrey, "%d", row.runs);
  }
  ImGui::EndTable();
}

void draw_leaderboard_tab(const LeaderboardClient& client, const char* label, RunType type,
                          const std::string& own_cpu, const char* table_id) {
  if (!ImGui::BeginTabItem(label, nullptr, 0)) return;
  // A copy taken under the client's lock: a request thread may replace the board meanwhile.
  const std::vector<LeaderboardEntry> rows = client.board(type);
  draw_leaderboard_table(rows, own_cpu, table_id);
  ImGui::EndTabItem();
}

}  // namespace ui

void draw_leaderboard(AppState& app) {
  const LeaderboardClient& client = app.leaderboard;

  const ui::StatusLine status = ui::status_line(client.status());
  // The button sits 55 pixels (unscaled) short of the right edge, whatever the line says; a
  // status text too long for the room before it wraps.
  const ui::StatusLineLayout layout =
      ui::status_line_layout(ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x);
  if (status.kind != ui::StatusLine::Kind::none) {
    ImGui::PushTextWrapPos(layout.wrap_x);
    ImGui::TextColored(status.colour, "%s", status.text.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::SameLine(layout.refresh_x, -1);
  // Reported to the run driver, which fetches both boards before the next frame is drawn.
  if (ImGui::SmallButton("Refresh")) app.clicks.refresh = true;
  ImGui::Spacing();

  if (ImGui::BeginTabBar("##lb_type", 0)) {
    ui::draw_leaderboard_tab(client, "Single-Core", RunType::single, app.sysinfo.cpu_name,
                             "##lb_single");
    ui::draw_leaderboard_tab(client, "Multi-Core", RunType::multi, app.sysinfo.cpu_name,
                             "##lb_multi");
    ImGui::EndTabBar();
  }
}

}  // namespace tarnwick
