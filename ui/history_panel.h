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

// How far to move the delete button left from its place after the date. The date column is
// narrow, and a button past its right edge would be clipped away and could not be clicked: then
// the button is pulled back until its right edge meets the cell's, over the end of the date, but
// never past the cell's left edge. `room` is the width left in the cell after the date,
// `date_extent` the distance from the cell's left edge to that place. 0 when the button fits.
float delete_button_shift(float room, float button_width, float date_extent);

}  // namespace tarnwick::ui
