// A board computed the slow, obvious way from every stored result, to check the rows the stores
// keep. Results are grouped into rows by name_key(). A row's confirmed thread count is the largest
// that results from `confirmations` networks share (a result without a network is a network of
// its own); results claiming more do not count, and a row without a confirmed count counts every
// result and ranks below every confirmed row. Per row: the integer mean of the counted scores
// without the lowest and the highest (runs + 5) / 10 of them, and the spelling most results used
// (ties: the first in byte order). Confirmed rows first, best first, then by name.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "server/result_store.h"

namespace tarnwick::server {

// Rows and results as text in failure messages.
inline void PrintTo(const BoardRow& row, std::ostream* out) {
  *out << "{\"" << row.cpu << "\", " << row.avg_score << ", " << row.runs
       << (row.confirmed ? "" : ", unconfirmed") << "}";
}
inline void PrintTo(const RankedRow& row, std::ostream* out) {
  *out << "#" << row.rank << " ";
  PrintTo(row.row, out);
}
inline void PrintTo(const Submission& s, std::ostream* out) {
  *out << "{\"" << s.cpu_name << "\", " << s.type << ", " << s.score << ", " << s.threads;
  if (!s.network.empty()) *out << ", network " << s.network;
  *out << "}";
}

}  // namespace tarnwick::server

namespace tarnwick::test_support {

inline std::vector<server::BoardRow> reference_board(const std::vector<server::Submission>& results,
                                                     const std::string& type,
                                                     int64_t confirmations) {
  struct Row {
    std::vector<const server::Submission*> results;
    std::map<int32_t, std::set<std::string>> networks;  // by thread count
    std::map<std::string, int64_t> spellings;
  };
  std::map<std::string, Row> rows;
  int unnamed = 0;
  for (const server::Submission& s : results) {
    if (s.type != type) continue;
    Row& row = rows[server::name_key(s.cpu_name)];
    row.results.push_back(&s);
    row.networks[s.threads].insert(s.network.empty() ? "#" + std::to_string(unnamed++) : s.network);
    row.spellings[s.cpu_name] += 1;
  }
  std::vector<server::BoardRow> board;
  for (const auto& [key, row] : rows) {
    std::optional<int32_t> confirmed;
    for (const auto& [threads, networks] : row.networks) {
      if (static_cast<int64_t>(networks.size()) >= confirmations) confirmed = threads;
    }
    std::vector<int64_t> scores;
    for (const server::Submission* s : row.results) {
      if (!confirmed || s->threads <= *confirmed) scores.push_back(s->score);
    }
    std::sort(scores.begin(), scores.end());
    const auto runs = static_cast<int64_t>(scores.size());
    const int64_t trimmed = (runs + 5) / 10;
    int64_t sum = 0;
    for (int64_t i = trimmed; i < runs - trimmed; ++i) sum += scores[static_cast<size_t>(i)];
    std::string shown;
    int64_t most = 0;
    for (const auto& [spelling, count] : row.spellings) {
      if (count > most) shown = spelling, most = count;
    }
    board.push_back({shown, sum / (runs - 2 * trimmed), runs, confirmed.has_value()});
  }
  std::sort(board.begin(), board.end(), [](const server::BoardRow& a, const server::BoardRow& b) {
    if (a.confirmed != b.confirmed) return a.confirmed;
    return a.avg_score != b.avg_score ? a.avg_score > b.avg_score : a.cpu < b.cpu;
  });
  return board;
}

}  // namespace tarnwick::test_support
