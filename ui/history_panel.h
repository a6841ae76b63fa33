// What the history table shows for each stored run.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/run_record.h"

namespace tarnwick::ui {

inline const ImVec4 kDeleteButton{0.4f, 0.1f, 0.1f, 1.0f};  // background of the "X" buttons

// One row of the table.
struct HistoryRow {
  std::int64_t index = 0;       // position of the run in storage order, from 0
  int number = 0;               // shown in "#": the storage position counted from 1
  const char* type_label = "";  // "SC" for a "single" run, "MC" for anything else
  ImVec4 type_colour;           // teal for "SC", orange for "MC"
  int score = 0;
  std::string time_text;  // "%.1fs"
  std::string date_text;  // the first 10 characters of the date: YYYY-MM-DD
  std::string delete_id;  // label of the delete button: "X" with the storage index hidden
};

// The table's rows, newest run first. Numbers and button identifiers follow the storage order,
// so a click on any row deletes that very run.
std::vector<HistoryRow> history_rows(const std::vector<RunRecord>& runs);

// Widths of the table's fixed columns: each as wide as the widest of its header and its cells,
// the last (unlabelled) one as wide as the delete button. The date column takes the rest of the
// line, which these leave wide enough for a whole date in the 320-pixel column.
struct HistoryColumnWidths {
  float number = 0;  // "#"
  float type = 0;    // "Type"
  float score = 0;   // "Score"
  float time = 0;    // "Time"
  float button = 0;  // the delete buttons
};
HistoryColumnWidths history_column_widths(
    const std::vector<HistoryRow>& rows, const std::function<float(const std::string&)>& text_width,
    float button_width);

}  // namespace tarnwick::ui
