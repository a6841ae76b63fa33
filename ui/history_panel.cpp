// The stored runs as a table, newest first, each with a button that deletes it (through the run
// driver: the panel only reports the click).
#include "ui/history_panel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/run_type.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

std::vector<HistoryRow> history_rows(const std::vector<RunRecord>& runs) {
  std::vector<HistoryRow> rows;
  rows.reserve(runs.size());
  // The index is signed so that the countdown can end at -1; an unsigned one would wrap round at
  // 0. With no runs it starts at -1 and the loop is skipped. With three runs the first row has
  // index 2 and number 3.
  for (std::int64_t i = static_cast<std::int64_t>(runs.size()) - 1; i >= 0; --i) {
    const RunRecord& run = runs[static_cast<size_t>(i)];
    HistoryRow row;
    row.index = i;
    row.number = static_cast<int>(i + 1);
    const bool single = is_single_run(run.type);
    row.type_label = single ? "SC" : "MC";
    row.type_colour = single ? kAccent : kOrange;
    row.score = run.score;
    char time[32];
    std::snprintf(time, sizeof time, "%.1fs", run.time_seconds);
    row.time_text = time;
    // A date shorter than 10 characters is kept whole, and an empty one gives an empty cell.
    row.date_text = run.date.substr(0, 10);
    char id[32];
    // The toolkit hides what follows "##" but uses the whole label as the identifier, so index 4
    // gives "X##del4", shown as "X". With a plain "X" the buttons of all rows would share one
    // identifier.
    std::snprintf(id, sizeof id, "X##del%d", static_cast<int>(i));
    row.delete_id = id;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The measuring function is passed in, so the widths can be computed without a window. Each starts
// from its header and grows to the widest cell: a 35-pixel header over a 42-pixel score gives 42.
HistoryColumnWidths history_column_widths(
    const std::vector<HistoryRow>& rows, const std::function<float(const std::string&)>& text_width,
    float button_width) {
  HistoryColumnWidths widths{text_width("#"), text_width("Type"), text_width("Score"),
                             text_width("Time"), button_width};
  for (const HistoryRow& row : rows) {
    widths.number = std::max(widths.number, text_width(std::to_string(row.number)));
    widths.type = std::max(widths.type, text_width(row.type_label));
    // Measured from the same digits the table prints; a change to how a cell is formatted has to
    // be made here too.
    widths.score = std::max(widths.score, text_width(std::to_string(row.score)));
    widths.time = std::max(widths.time, text_width(row.time_text));
  }
  return widths;
}

}  // namespace ui

void draw_history(AppState& app) {
  ui::draw_panel_title("RESULTS HISTORY", ui::kOrange);
  ImGui::Spacing();

  const std::vector<RunRecord>& runs = app.history.runs();
  if (runs.empty()) {
    ImGui::TextColored(ui::kDimGrey, "No results yet");
    return;
  }

  // The whole date must fit in the narrow column beside four other columns and the delete
  // buttons: half the usual padding in the cells and beside the buttons' "X".
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 cell_padding(style.CellPadding.x * 0.5f, style.CellPadding.y);
  const ImVec2 button_padding(style.FramePadding.x * 0.5f, style.FramePadding.y);
  const std::vector<ui::HistoryRow> rows = ui::history_rows(runs);
  // The button's width is its text plus the padding on both sides: a 7-pixel "X" with a halved
  // padding of 4 gives 15. It holds only while the same padding is pushed around the button below.
  const ui::HistoryColumnWidths widths = ui::history_column_widths(
      rows, [](const std::string& text) { return ImGui::CalcTextSize(text.c_str()).x; },
      ImGui::CalcTextSize("X").x + 2 * button_padding.x);

  constexpr ImGuiTableFlags kFlags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
  // Pushed before the table begins, because the table takes its horizontal cell padding from the
  // style at that point.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, cell_padding);
  // When the table is not visible it must not be ended, but the padding pushed above still has to
  // be popped. The fixed height of 200 gives the vertical scrolling its limit.
  if (!ImGui::BeginTable("##history", 6, kFlags, ImVec2(0, 200), 0)) {
    ImGui::PopStyleVar();
    return;
  }
  ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, widths.number);
  ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, widths.type);
  ImGui::TableSetupColumn("Score", ImGuiTableColumnFlags_WidthFixed, widths.score);
  ImGui::TableSetupColumn("Time", ImGuiTableColumnFlags_WidthFixed, widths.time);
  // The only stretching column, so it receives what the five fixed ones leave.
  ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthStretch, 0);
  ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, widths.button);
  ImGui::TableHeadersRow();

  for (const ui::HistoryRow& row : rows) {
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
    ImGui::Text("%s", row.date_text.c_str());
    ImGui::TableSetColumnIndex(5);
    ImGui::PushStyleColor(ImGuiCol_Button, ui::kDeleteButton);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, button_padding);
    // The click is held in a local so that both pushed styles are popped before it is acted on,
    // leaving the style stacks balanced in each row.
    const bool clicked = ImGui::SmallButton(row.delete_id.c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(1);
    // Reported to the run driver, which deletes the run before the next frame is drawn.
    if (clicked) app.clicks.delete_run = row.index;
  }
  ImGui::EndTable();
  // Matches the cell padding pushed before the table began.
  ImGui::PopStyleVar();
}

}  // namespace tarnwick
