// Text forms of a board for tools: an aligned table and JSON, with this machine's rows marked.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/leaderboard_client.h"

namespace tarnwick {

// A row is this machine's when its processor name equals `own_cpu` byte for byte.
bool is_own_row(const LeaderboardEntry& row, const std::string& own_cpu);

// "#", "Score", "Runs" and "Processor" under a header, one line per row in the server's order,
// this machine's rows marked "*" with a note below; "No data yet" for an empty board. Control
// characters in names from the server are shown as "?".
std::string format_board_table(const std::vector<LeaderboardEntry>& rows,
                               const std::string& own_cpu);

// The rows as a JSON array of {"rank", "cpu", "avg_score", "runs", "this_machine"}.
nlohmann::ordered_json board_to_json(const std::vector<LeaderboardEntry>& rows,
                                     const std::string& own_cpu);

}  // namespace tarnwick
