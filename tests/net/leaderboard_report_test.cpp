/*
 * Pins how board rows are turned into a text table and into JSON, with this machine's rows marked
 * in both. The tests build entries by hand and compare the complete output, so spacing, ranks and
 * key order are part of the contract. The ownership rule is tested by itself, and the table test
 * then expects its marks to follow the same exact match.
 */
#include "net/leaderboard_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(LeaderboardReport, OwnRowIsTheSameBytesOnly) {
  const std::string own = "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz";
  // The last case passes explicit lengths to keep the bytes after the NUL: compared as C strings,
  // both would be "A" and match.
  const struct {
    std::string row_cpu;
    std::string own_cpu;
    bool own;
  } cases[] = {
      {own, own, true},
      {"", "", true},
      {"intel(r) core(tm) i7-9700k cpu @ 3.60ghz", own, false},
      {own + " ", own, false},
      {" " + own, own, false},
      {own, "", false},
      {std::string("A\0B", 3), std::string("A\0C", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_row(LeaderboardEntry{c.row_cpu, 1, 1}, c.own_cpu), c.own)
        << '"' << c.row_cpu << "\" vs \"" << c.own_cpu << '"';
  }
}

TEST(LeaderboardReport, BoardTableMarksEveryOwnRowOnly) {
  const std::vector<LeaderboardEntry> rows = {
      {"Fast CPU", 61234, 12}, {"My CPU", 9, 1},        {"my cpu", 8, 1},
      {"My CPU ", 7, 1},       {"My CPU", 123456, 100},
  };
  // The widest score, 123456, stretches its column to six characters. The mark column and the
  // footnote depend on an own row being present; the next test's table has neither.
  EXPECT_EQ(format_board_table(rows, "My CPU"),
            "   #   Score  Runs  Processor\n"
            "   1   61234    12  Fast CPU\n"
            "*  2       9     1  My CPU\n"
            "   3       8     1  my cpu\n"
            "   4       7     1  My CPU \n"
            "*  5  123456   100  My CPU\n"
            "* this machine\n");
  EXPECT_EQ(format_board_table({}, "My CPU"), "No data yet\n");
}

TEST(LeaderboardReport, BoardTableShowsNoControlCharacters) {
  const std::string table = format_board_table({{"Evil\x1b[2J\r\nCPU\x7f", 1, 1}}, "");
  EXPECT_EQ(table,
            "  #  Score  Runs  Processor\n"
            "  1      1     1  Evil?[2J??CPU?\n");
}

TEST(LeaderboardReport, BoardJsonKeepsOrderAndMarks) {
  const std::vector<LeaderboardEntry> rows = {{"B", 2, 3}, {"A", -1, 0}};
  // Comparing dumped text also fixes the key order, which is not alphabetical.
  EXPECT_EQ(board_to_json(rows, "A").dump(),
            R"([{"rank":1,"cpu":"B","avg_score":2,"runs":3,"this_machine":false},)"
            R"({"rank":2,"cpu":"A","avg_score":-1,"runs":0,"this_machine":true}])");
  EXPECT_EQ(board_to_json({}, "A").dump(), "[]");
}

}  // namespace
}  // namespace tarnwick
