/*
 * Builds three text forms of a list of runs, each as one string returned to the caller, with the
 * runs in the order given. The table makes its cells first and lays them out in a second pass,
 * because a column's width is known only once its longest cell is. The table rounds times to two
 * decimals, while JSON and CSV write them so that they read back as the same number.
 */
#include "history/history_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "history/result_history.h"

namespace tarnwick {
namespace {

using nlohmann::json;

constexpr std::size_t kColumns = 8;
using Row = std::array<std::string, kColumns>;

std::string fixed_seconds(double seconds) {
  char text[64];
  // Near the top of double's range the digits outnumber the buffer; snprintf then cuts the text at
  // 63 characters and still terminates it.
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// The same shortest round-trip form as the history file, e.g. 12.5 or 31.0.
std::string exact_seconds(double seconds) {
  // A time that is not finite comes out as null, since JSON has no number for it.
  return json(seconds).dump();
}

std::string resolution(const RunRecord& record) {
  return std::to_string(record.resolution_w) + "x" + std::to_string(record.resolution_h);
}

}  // namespace

std::string format_history_table(const std::vector<RunRecord>& runs) {
  std::vector<Row> rows;
  rows.push_back({"Date", "Type", "Score", "Seconds", "Threads", "Resolution", "Samples", "CPU"});
  for (const RunRecord& record : runs) {
    rows.push_back({record.date, record.type, std::to_string(record.score),
                    fixed_seconds(record.time_seconds), std::to_string(record.threads),
                    resolution(record), std::to_string(record.samples), record.cpu});
  }
  // The braces zero the widths, which std::max reads before anything is stored.
  std::array<std::size_t, kColumns> width{};
  for (const Row& row : rows) {
    for (std::size_t column = 0; column < kColumns; ++column) {
      width[column] = std::max(width[column], row[column].size());
    }
  }
  // Numbers are right-aligned; the last column is not padded.
  constexpr std::array<bool, kColumns> kRightAligned = {false, false, true, true,
                                                        true,  true,  true, false};
  std::string table;
  for (const Row& row : rows) {
    for (std::size_t column = 0; column < kColumns; ++column) {
      const std::string& cell = row[column];
      // Cannot wrap below zero, as the width is the maximum over all rows, header included. Under
      // "Threads", 7 characters wide, the value 16 gets 5 spaces in front.
      const std::string padding(width[column] - cell.size(), ' ');
      if (column > 0) table += "  ";
      if (column + 1 == kColumns) {
        table += cell;
      } else if (kRightAligned[column]) {
        table += padding + cell;
      } else {
        table += cell + padding;
      }
    }
    table += '\n';
  }
  return table;
}

std::string history_to_json_array(const std::vector<RunRecord>& runs) {
  json list = json::array();
  for (const RunRecord& record : runs) {
    list.push_back(run_record_to_json(record));
  }
  return list.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string history_to_csv(const std::vector<RunRecord>& runs) {
  std::string csv = "date,cpu,type,score,time_seconds,threads,resolution_w,resolution_h,samples\n";
  for (const RunRecord& record : runs) {
    csv += csv_field(record.date) + ',' + csv_field(record.cpu) + ',' + csv_field(record.type) +
           ',' + std::to_string(record.score) + ',' + exact_seconds(record.time_seconds) + ',' +
           std::to_string(record.threads) + ',' + std::to_string(record.resolution_w) + ',' +
           std::to_string(record.resolution_h) + ',' + std::to_string(record.samples) + '\n';
  }
  return csv;
}

std::string csv_field(std::string_view text) {
  // Text without special characters, empty text included, is returned unquoted.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // Doubled so that a reader does not take it for the end of the field: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace tarnwick
