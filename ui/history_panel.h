// What the history table shows for each stored run.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/run_record.h"

namespace tarnwick::ui {

inline const ImVec4 kDeleteButton{0.4f, 0.1f, 0.1f, 1.0f};  // background of the "X" buttons

// One row of the table.
struct HistoryRow {
  std::int64_t index = 0;  // position of the run in storage order, from 0
  int number = 0;          // shown in "#": the storage position counted from 1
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

}  // namespace tarnwick::ui
