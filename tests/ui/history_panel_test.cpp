/*
 * Checks the run history from stored records to clicks on the drawn table. The first tests need no
 * GUI context: they pass records through `history_rows` and its result through
 * `history_column_widths`. The later ones append runs to an `AppState`, draw it in a headless
 * context and read the result back from column widths, vertex colours and the history file.
 * Drawing and deleting are separate steps, so a click has to be followed by `step_run_driver`
 * before the history changes.
 */
#include "ui/history_panel.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>

#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/colour.h"
#include "tests/ui/headless_imgui.h"
#include "tests/ui/test_profile.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_driver.h"
#include "ui/theme.h"

namespace tarnwick::ui {
namespace {

using test_support::HeadlessImGui;
using test_support::rgba;
using test_support::TempFolder;

// Takes the fields the tests vary, in a different order from `make_run_record`; the processor name
// and the last argument stay fixed because no expectation here depends on them.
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
  // The rows run backwards through storage: with three runs, row 0 has index 2 and number 3. The
  // delete id carries the index, not the number. ImGui hides what follows "##" but hashes it into
  // the id, so every button reads "X" and still is a distinct widget.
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
  // Row 2 is the run stored first, whose 100.04 seconds lose their second decimal.
  EXPECT_EQ(rows[2].time_text, "100.0s");
  EXPECT_TRUE(history_rows({}).empty());
}

// The match is on the whole string and case-sensitive: an empty type, a capital, a trailing space
// or a missing letter all fall to the multi-core label and colour.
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

// Seconds are rounded, not cut: 28.46 gives "28.5s". A date shorter than ten characters stays
// whole, an empty one stays empty, and the percent signs after the tenth character never reach the
// text.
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

TEST(HistoryColumnWidths, EachFixedColumnAsWideAsItsHeaderOrWidestCell) {
  // Ten pixels a character.
  const auto width = [](const std::string& text) { return 10.0f * text.size(); };
  // With no runs the headers decide: one character makes 10, five make 50. In the wide case
  // "123456" takes 60 and "1499.9s" takes 70, while the two-letter type labels stay below their
  // header's 40. The button width of 17 is handed in and comes back unchanged.
  const struct {
    const char* what;
    std::vector<RunRecord> runs;
    HistoryColumnWidths expected;
  } cases[] = {
      {"no runs: the headers", {}, {10, 40, 50, 40, 17}},
      {"short cells: still the headers",
       {run("single", 251, 9.5, "2026-12-17T10:00:00")},
       {10, 40, 50, 40, 17}},
      {"wide cells: the widest of each column",
       {run("single", 251, 1499.94, ""), run("multi", 123456, 28.5, "")},
       {10, 40, 60, 70, 17}},
  };
  for (const auto& c : cases) {
    const HistoryColumnWidths w = history_column_widths(history_rows(c.runs), width, 17);
    EXPECT_FLOAT_EQ(w.number, c.expected.number) << c.what;
    EXPECT_FLOAT_EQ(w.type, c.expected.type) << c.what;
    EXPECT_FLOAT_EQ(w.score, c.expected.score) << c.what;
    EXPECT_FLOAT_EQ(w.time, c.expected.time) << c.what;
    EXPECT_FLOAT_EQ(w.button, c.expected.button) << c.what;
  }
  // Ten runs: the numbers reach two digits.
  std::vector<RunRecord> ten(10, run("single", 1, 1, ""));
  EXPECT_FLOAT_EQ(history_column_widths(history_rows(ten), width, 17).number, 20);
}

// The panel in the right column's room at 96 DPI (320 pixels, 12 of padding on each side), with
// the window's own theme and body face, so that the widths are the ones a user sees.
class HistoryTable : public ::testing::Test {
 protected:
  // `ui` has already built an atlas with the default font, so it is cleared before the panel's
  // fonts are loaded.
  HistoryTable() : ui(ImVec2(320, 500)) {
    apply_theme(ImGui::GetStyle());
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    body = load_fonts(atlas, find_font_files(), 1.0f).ui;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Called for its side effect of building the atlas, which ImGui needs before the next frame;
    // the pixels themselves are not used.
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  // The width the table gave to each column in the last frame.
  static std::vector<float> column_widths() {
    // Looks through the context's table pool, skipping empty slots, and recognises the history
    // table by its six columns. A second table of six columns would append its widths too, which
    // the caller's check for exactly six values would catch.
    std::vector<float> widths;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
      const ImGuiTable* table = g.Tables.TryGetMapData(i);
      if (table == nullptr || table->ColumnsCount != 6) continue;
      for (int c = 0; c < table->ColumnsCount; ++c) widths.push_back(table->Columns[c].WidthGiven);
    }
    return widths;
  }
  // Constructed before the constructor's body runs, so a current context exists for the style and
  // the fonts.
  HeadlessImGui ui;
  ImFont* body = nullptr;
};

TEST_F(HistoryTable, TheWholeDateFitsBesideTheOtherColumnsAndTheButtons) {
  ASSERT_FALSE(find_font_files().proportional.empty()) << "DejaVu Sans (scripts/setup.sh)";
  TempFolder dir;
  AppState app(dir.file("history.json"), test_support::test_profile());
  // Two-digit row numbers, a scroll bar, a slow machine's single-core time and a five-digit
  // score: the widest the other columns get in practice.
  for (int k = 0; k < 40; ++k) {
    app.history.append(run(k % 2 ? "multi" : "single", k == 7 ? 12345 : 251, k == 3 ? 1499.9 : 28.5,
                           "2026-12-17T10:00:00"));
  }
  const auto draw = [&] {
    ImGui::PushFont(body);
    draw_history(app);
    ImGui::PopFont();
  };
  ui.settle(draw);
  const std::vector<float> widths = column_widths();
  ASSERT_EQ(widths.size(), 6u);
  // Measured on the font itself, without a wrap width, because `body` is pushed only while the
  // panel draws.
  const float date = body->CalcTextSizeA(body->FontSize, FLT_MAX, 0, "2026-12-17").x;
  const float cross = body->CalcTextSizeA(body->FontSize, FLT_MAX, 0, "X").x;
  EXPECT_GE(widths[4], date) << "the date column";
  EXPECT_GE(widths[5], cross + ImGui::GetStyle().FramePadding.x) << "the whole button";
  EXPECT_GE(HeadlessImGui::rect_centres(ImGui::ColorConvertFloat4ToU32(kDeleteButton)).size(), 5u)
      << "a button on every visible row";
}

// Keeps storage order, so comparing the result shows both which runs are left and that their order
// held.
std::vector<int> scores(const std::vector<RunRecord>& runs) {
  std::vector<int> out;
  for (const RunRecord& r : runs) out.push_back(r.score);
  return out;
}

// The panel only reports a click: the run driver deletes the run, and has its file rewritten,
// before the next frame is drawn.
TEST(DrawHistory, EachDeleteButtonIsPerformedByTheDriverOnTheRunOfItsOwnRow) {
  // Rows top to bottom: the run scored 300 (newest), 200, 100 (oldest).
  const struct {
    // Counted from the top of the table, opposite to storage: row 0 is the run scored 300 at index
    // 2, so 100 and 200 remain.
    size_t row;
    std::vector<int> remaining;
  } cases[] = {{0, {100, 200}}, {1, {100, 300}}, {2, {200, 300}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Declared before `app`, so the folder outlives the state that writes into it.
    TempFolder dir;
    AppState app(dir.file("history.json"), test_support::test_profile());
    for (int score : {100, 200, 300}) app.history.append(run("single", score, 1, "2024-03-05"));
    const std::string file_before = test_support::read_file(dir.file("history.json"));

    HeadlessImGui ui(ImVec2(320, 400));
    const auto draw = [&] { draw_history(app); };
    ui.settle(draw);
    // The centres come sorted from top to bottom, which lets `c.row` index them directly. They are
    // read after settling, when the rows have their final places.
    const std::vector<ImVec2> buttons =
        HeadlessImGui::rect_centres(ImGui::ColorConvertFloat4ToU32(kDeleteButton));
    ASSERT_EQ(buttons.size(), 3u);
    ui.click(buttons[c.row], draw);

    // Drawing changed nothing: neither the history nor its file.
    EXPECT_EQ(scores(app.history.runs()), (std::vector<int>{100, 200, 300}));
    EXPECT_EQ(test_support::read_file(dir.file("history.json")), file_before);

    // One step must be enough for the history in memory; the file may follow later and is polled
    // for below.
    step_run_driver(app);
    EXPECT_EQ(scores(app.history.runs()), c.remaining) << "deleted before the next frame";
    // Each attempt steps the driver again and loads the file into a fresh `ResultHistory`, so the
    // answer comes from disk and not from `app`. A click performed twice would remove a second run
    // and never match.
    EXPECT_TRUE(test_support::eventually(
        [&] {
          step_run_driver(app);
          ResultHistory stored(dir.file("history.json"));
          stored.load();
          return scores(stored.runs()) == c.remaining;
        },
        std::chrono::seconds(30)))
        << "the file is rewritten";
    app.leaderboard.shutdown();
  }
}

}  // namespace
}  // namespace tarnwick::ui
