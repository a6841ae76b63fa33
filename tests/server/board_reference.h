// A board computed the slow, obvious way from every stored result, to check the rows the stores
// keep: per processor the integer mean of its scores without the lowest and the highest
// (runs + 5) / 10 of them, best first, then by name.
#pragma once

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "server/result_store.h"

namespace tarnwick::server {

// Rows and results as text in failure messages.
inline void PrintTo(const BoardRow& row, std::ostream* out) {
  *out << "{\"" << row.cpu << "\", " << row.avg_score << ", " << row.runs << "}";
}
inline void PrintTo(const RankedRow& row, std::ostream* out) {
  *out << "#" << row.rank << " ";
  PrintTo(row.row, out);
}
inline void PrintTo(const Submission& s, std::ostream* out) {
  *out << "{\"" << s.cpu_name << "\", " << s.type << ", " << s.score << ", " << s.threads << "}";
}

}  // namespace tarnwick::server

namespace tarnwick::test_support {

inline std::vector<server::BoardRow> reference_board(const std::vector<server::Submission>& results,
                                                     const std::string& type) {
  std::map<std::string, std::vector<int64_t>> scores;
  for (const server::Submission& s : results) {
    if (s.type == type) scores[s.cpu_name].push_back(s.score);
  }
  std::vector<server::BoardRow> rows;
  for (auto& [name, list] : scores) {
    std::sort(list.begin(), list.end());
    const auto runs = static_cast<int64_t>(list.size());
    const int64_t trimmed = (runs + 5) / 10;
    int64_t sum = 0;
    for (int64_t i = trimmed; i < runs - trimmed; ++i) sum += list[static_cast<size_t>(i)];
    rows.push_back({name, sum / (runs - 2 * trimmed), runs});
  }
  std::sort(rows.begin(), rows.end(), [](const server::BoardRow& a, const server::BoardRow& b) {
    return a.avg_score != b.avg_score ? a.avg_score > b.avg_score : a.cpu < b.cpu;
  });
  return rows;
}

}  // namespace tarnwick::test_support
