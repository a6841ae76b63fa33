/*
 * Turns leaderboard rows into a plain-text table or a JSON array, ranking them by their position
 * in the input without sorting. Both forms mark a row as this machine's through the same exact
 * name comparison. The table replaces control characters in names after that comparison, while the
 * JSON keeps names as received.
 */
#include "net/leaderboard_report.h"

#include <algorithm>
#include <array>

namespace tarnwick {
namespace {

constexpr size_t kColumns = 5;  // mark, rank, score, runs, processor
using Row = std::array<std::string, kColumns>;

// A terminal must not take escape sequences from the server's names.
std::string control_characters_replaced(std::string text) {
  for (char& c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative, pass the test below 0x20
    // and turn into '?'.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

bool is_own_row(const LeaderboardEntry& row, const std::string& own_cpu) {
  return row.cpu == own_cpu;
}

std::string format_board_table(const std::vector<LeaderboardEntry>& rows,
                               const std::string& own_cpu) {
  if (rows.empty()) return "No data yet\n";
  std::vector<Row> lines;
  lines.push_back({"", "#", "Score", "Runs", "Processor"});
  bool any_own = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool own = is_own_row(rows[i], own_cpu);
    any_own = any_own || own;
    lines.push_back({own ? "*" : "", std::to_string(i + 1), std::to_string(rows[i].avg_score),
                     std::to_string(rows[i].runs), control_characters_replaced(rows[i].cpu)});
  }
  // Widths count bytes and include the headings. The mark column stays at width 0 unless some row
  // is this machine's.
  std::array<size_t, kColumns> width{};
  for (const Row& line : lines) {
    for (size_t column = 0; column < kColumns; ++column) {
      width[column] = std::max(width[column], line[column].size());
    }
  }
  std::string table;
  for (const Row& line : lines) {
    // The mark sits right before the rank; numbers are right-aligned, the name is not padded.
    table += line[0] + std::string(width[0] - line[0].size(), ' ');
    for (size_t column = 1; column + 1 < kColumns; ++column) {
      // Two spaces separate columns: under "Score" (width 5), 987 gets 5 - 3 + 2 = 4 spaces before
      // it.
      table += std::string(width[column] - line[column].size() + 2, ' ') + line[column];
    }
    table += "  " + line[kColumns - 1] + "\n";
  }
  if (any_own) table += "* this machine\n";
  return table;
}

nlohmann::ordered_json board_to_json(const std::vector<LeaderboardEntry>& rows,
                                     const std::string& own_cpu) {
  // Explicitly an array, so empty input yields [] rather than null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (size_t i = 0; i < rows.size(); ++i) {
    nlohmann::ordered_json row;
    row["rank"] = i + 1;
    row["cpu"] = rows[i].cpu;
    row["avg_score"] = rows[i].avg_score;
    row["runs"] = rows[i].runs;
    row["this_machine"] = is_own_row(rows[i], own_cpu);
    list.push_back(std::move(row));
  }
  return list;
}

}  // namespace tarnwick
