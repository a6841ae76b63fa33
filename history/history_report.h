// Text forms of the stored runs for tools: an aligned table, a JSON array and CSV.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "history/run_record.h"

namespace tarnwick {

// One line per run under a header: date, type, score, seconds, threads, resolution, samples, cpu.
std::string format_history_table(const std::vector<RunRecord>& runs);

// The runs as a JSON array of objects with the keys of "history.json", indented by 2.
std::string history_to_json_array(const std::vector<RunRecord>& runs);

// A header line, then one line per run; every line ends with "\n".
std::string history_to_csv(const std::vector<RunRecord>& runs);

// `text` as one CSV field: quoted when it holds a comma, a quotation mark or a line break, with
// quotation marks doubled.
std::string csv_field(std::string_view text);

}  // namespace tarnwick
