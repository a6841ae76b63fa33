#include "ui/history_panel.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "tests/history/temp_dir.h"
#include "tests/ui/colour.h"
#include "tests/ui/headless_imgui.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick::ui {
namespace {

using testing::HeadlessImGui;
using testing::rgba;
using testing::TempDir;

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

TEST(DeleteButtonShift, StaysAfterTheDateWhenItFitsElseEndsAtTheCellEdge) {
  const struct {
    float room, button_width, date_extent, shift;
  } cases[] = {
      {40, 20, 90, 0},     // room to spare: right after the date
      {20, 20, 90, 0},     // exactly fits
      {5, 20, 90, -15},    // partly past the edge
      {-47, 20, 90, -67},  // the date itself is cut off by the cell
      {-80, 20, 90, -90},  // a cell narrower than the button: at its left edge
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(delete_button_shift(c.room, c.button_width, c.date_extent), c.shift) << c.room;
  }
}

std::vector<int> scores(const std::vector<RunRecord>& runs) {
  std::vector<int> out;
  for (const RunRecord& r : runs) out.push_back(r.score);
  return out;
}

TEST(DrawHistory, EachDeleteButtonRemovesTheRunOfItsOwnRowAndRewritesTheFile) {
  // Rows top to bottom: the run scored 300 (newest), 200, 100 (oldest).
  const struct {
    size_t row;
    std::vector<int> remaining;
  } cases[] = {{0, {100, 200}}, {1, {100, 300}}, {2, {200, 300}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    TempDir dir;
    Endpoint nowhere;
    nowhere.host = "127.0.0.1";
    nowhere.port = 9;
    AppState app(dir.file("history.json"), nowhere);
    for (int score : {100, 200, 300}) app.history.append(run("single", score, 1, "2024-03-05"));

    HeadlessImGui ui(ImVec2(320, 400));
    const auto draw = [&] { draw_history(app); };
    ui.settle(draw);
    const std::vector<ImVec2> buttons =
        HeadlessImGui::rect_centres(ImGui::ColorConvertFloat4ToU32(kDeleteButton));
    ASSERT_EQ(buttons.size(), 3u);
    ui.click(buttons[c.row], draw);

    EXPECT_EQ(scores(app.history.runs()), c.remaining);
    ResultHistory stored(dir.file("history.json"));
    stored.load();
    EXPECT_EQ(scores(stored.runs()), c.remaining);
  }
}

}  // namespace
}  // namespace tarnwick::ui
