#include "ui/history_panel.h"

#include <gtest/gtest.h>

#include "tests/ui/colour.h"
#include "ui/theme.h"

namespace tarnwick::ui {
namespace {

using testing::rgba;

RunRecord run(std::string type, int score, double seconds, std::string date) {
  return make_run_record(std::move(date), "Test CPU", std::move(type), score, seconds, 1);
}

TEST(HistoryRows, NewestFirstNumberedAndIdentifiedByStoragePosition) {
  const std::vector<RunRecord> runs = {
      run("single", 1200, 100.04, "2024-03-05T14:22:10"),
      run("multi", 9000, 13.33, "2024-03-06T09:01:02"),
      run("single", 1300, 92.25, "2024-03-07T23:59:59"),
  };
  const std::vector<HistoryRow> rows = history_rows(runs);
  ASSERT_EQ(rows.size(), 3u);
  const struct {
    int64_t index;
    int number;
    int score;
    const char* delete_id;
  } expected[] = {{2, 3, 1300, "X##del2"}, {1, 2, 9000, "X##del1"}, {0, 1, 1200, "X##del0"}};
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rows[k].index, expected[k].index);
    EXPECT_EQ(rows[k].number, expected[k].number);
    EXPECT_EQ(rows[k].score, expected[k].score);
    EXPECT_EQ(rows[k].delete_id, expected[k].delete_id);
  }
  EXPECT_EQ(rows[0].date_text, "2024-03-07");
  EXPECT_EQ(rows[2].time_text, "100.0s");
  EXPECT_TRUE(history_rows({}).empty());
}

TEST(HistoryRows, OnlyExactlySingleIsSingleCore) {
  const struct {
    const char* type;
    const char* label;
    ImVec4 colour;
  } cases[] = {
      {"single", "SC", kAccent}, {"multi", "MC", kOrange},   {"", "MC", kOrange},
      {"Single", "MC", kOrange}, {"single ", "MC", kOrange}, {"singl", "MC", kOrange},
  };
  for (const auto& c : cases) {
    const std::vector<HistoryRow> rows = history_rows({run(c.type, 1, 1, "")});
    EXPECT_STREQ(rows[0].type_label, c.label) << '"' << c.type << '"';
    EXPECT_EQ(rgba(rows[0].type_colour), rgba(c.colour)) << '"' << c.type << '"';
  }
}

TEST(HistoryRows, TimeHasOneDecimalAndDateItsFirstTenCharacters) {
  const struct {
    double seconds;
    std::string date;
    const char* time_text;
    const char* date_text;
  } cases[] = {
      {28.5, "2024-03-05T14:22:10", "28.5s", "2024-03-05"},
      {28.46, "2024-03-05", "28.5s", "2024-03-05"},
      {0.0, "2024-3-5", "0.0s", "2024-3-5"},
      {1234.04, "", "1234.0s", ""},
      {7.0, "2024-03-05%s%n", "7.0s", "2024-03-05"},
  };
  for (const auto& c : cases) {
    const std::vector<HistoryRow> rows = history_rows({run("multi", 1, c.seconds, c.date)});
    EXPECT_EQ(rows[0].time_text, c.time_text) << c.seconds;
    EXPECT_EQ(rows[0].date_text, c.date_text) << c.date;
  }
}

}  // namespace
}  // namespace tarnwick::ui
