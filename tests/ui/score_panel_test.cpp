/*
 * Checks what the score panel shows: the text and colour of a score figure, the best score of each
 * run type, and the note about a disturbed run. The functions under test return plain values, so
 * no window or ImGui frame is needed. The best-score tests write records through a real
 * ResultHistory in a temporary folder and read the lines back from it, while the other two tests
 * pass their values in directly.
 */
#include "ui/score_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/run_quality.h"
#include "history/result_history.h"
#include "tests/support/temp_folder.h"
#include "ui/theme.h"

namespace tarnwick {
namespace {

// The channels are compared exactly, without tolerance, because a colour is expected to pass
// through unchanged. The score printed on failure tells which table row was being checked.
void expect_colour(const ImVec4& actual, const ImVec4& expected, int score) {
  EXPECT_EQ(actual.x, expected.x) << score;
  EXPECT_EQ(actual.y, expected.y) << score;
  EXPECT_EQ(actual.z, expected.z) << score;
  EXPECT_EQ(actual.w, expected.w) << score;
}

TEST(ScoreFigure, AScoreOfZeroOrLessIsShownAsNone) {
  struct Case {
    int32_t score;
    const char* text;
    bool empty;
  };
  const Case cases[] = {{0, "---", true},
                        {-250, "---", true},
                        {1, "1", false},
                        {16000, "16000", false},
                        {2147483647, "2147483647", false}};
  for (const Case& c : cases) {
    // Two colours show that a positive score keeps the colour it was given, while an empty one
    // turns grey whichever colour was asked for.
    for (const ImVec4& colour : {ui::kAccent, ui::kOrange}) {
      const ui::ScoreFigure figure = ui::score_figure(c.score, colour);
      EXPECT_EQ(figure.text, c.text);
      expect_colour(figure.colour, c.empty ? ui::kEmptyGrey : colour, c.score);
    }
  }
}

// Everything but type and score is fixed, so only these two can change the outcome.
RunRecord run(const char* type, int32_t score) {
  return make_run_record("2026-12-14T10:33:57", "CPU", type, score, 10.0, 1);
}

TEST(BestLines, OneLinePerTypeWithAStoredScoreAboveZero) {
  struct Case {
    const char* what;
    std::vector<RunRecord> runs;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty history: no block", {}, {}},
      {"only zero and negative scores: no block", {run("single", 0), run("multi", -5)}, {}},
      {"only multi-core results", {run("multi", 900), run("multi", 1200)}, {"  MC: 1200"}},
      {"single first, best of each",
       {run("multi", 8000), run("single", 1500), run("single", 900), run("multi", 7000)},
       {"  SC: 1500", "  MC: 8000"}},
      {"types compared exactly",
       {run("Single", 5000), run("single ", 6000), run("single", 100), run("MULTI", 9)},
       {"  SC: 100"}},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps one case's records out of the next.
    test_support::TempFolder dir;
    ResultHistory history(dir.file("history.json"));
    for (const RunRecord& record : c.runs) history.append(record);
    EXPECT_EQ(ui::best_lines(history), c.lines) << c.what;
  }
}

TEST(BestLines, FollowADeletionAtOnce) {
  test_support::TempFolder dir;
  ResultHistory history(dir.file("history.json"));
  history.append(run("single", 3000));
  history.append(run("single", 2000));
  EXPECT_EQ(ui::best_lines(history), std::vector<std::string>{"  SC: 3000"});
  // Index 0 is the 3000 run, the first appended; with it gone the best falls to 2000.
  history.remove_at(0);
  EXPECT_EQ(ui::best_lines(history), std::vector<std::string>{"  SC: 2000"});
  history.remove_at(0);
  EXPECT_TRUE(ui::best_lines(history).empty());
}

TEST(QualityNote, OnlyADisturbedRunAddsALine) {
  EXPECT_FALSE(ui::quality_note("SC", std::nullopt)) << "no run of this type yet";
  // Only the load is set here, so a default RunQuality has to count as undisturbed.
  RunQuality quality;
  quality.other_load_percent = 2.0;
  EXPECT_FALSE(ui::quality_note("SC", quality)) << "clean";

  quality.clean = false;
  quality.reasons = {{"other programs used 23 % of the CPU during the run", "other load 23 %"},
                     {"the clock varied from 2.1 to 3.4 GHz", "clock 2.1 to 3.4 GHz"}};
  const auto note = ui::quality_note("MC", quality);
  // Stops the test here, since reading through an empty optional below would be undefined.
  ASSERT_TRUE(note);
  // The line carries the short form of the first reason only; the tooltip joins the long forms of
  // both with a newline.
  EXPECT_EQ(note->line, "MC disturbed: other load 23 %");
  EXPECT_EQ(note->tooltip,
            "other programs used 23 % of the CPU during the run\n"
            "the clock varied from 2.1 to 3.4 GHz");
}

}  // namespace
}  // namespace tarnwick
