// The run driver with real (tiny) runs: what a frame's step takes, records and starts, and what
// the clicks the panel reports do, read back from the state the panels draw.
#include "ui/run_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "history/result_history.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/headless_imgui.h"
#include "tests/ui/test_profile.h"
#include "ui/app_state.h"
#include "ui/benchmark_controls.h"
#include "ui/panels.h"

namespace tarnwick {
namespace {

using ui::ControlsStep;
using ui::ScoreTarget;

TEST(DecideControls, WhoTakesTheResultAndWhatFollows) {
  struct Case {
    const char* what;
    bool was_running, ready;
    RunType type;
    bool pending, multi_started;
    ScoreTarget target;
    bool start_multi, pending_after, multi_started_after;
  };
  const Case cases[] = {
      {"nothing waiting", false, false, RunType::single, false, false, ScoreTarget::none, false,
       false, false},
      {"run seen active: never taken", true, true, RunType::single, false, false, ScoreTarget::none,
       false, false, false},
      {"plain single", false, true, RunType::single, false, false, ScoreTarget::single, false,
       false, false},
      {"plain multi", false, true, RunType::multi, false, false, ScoreTarget::multi, false, false,
       false},
      {"Run Both: single step waits", false, false, RunType::single, true, false, ScoreTarget::none,
       false, true, false},
      {"Run Both: single step active", true, true, RunType::single, true, false, ScoreTarget::none,
       false, true, false},
      {"Run Both: single result starts multi", false, true, RunType::single, true, false,
       ScoreTarget::single, true, true, true},
      {"Run Both: multi result ends it", false, true, RunType::multi, true, true,
       ScoreTarget::multi, false, false, false},
      {"Run Both on one thread: second result still multi", false, true, RunType::single, true,
       true, ScoreTarget::multi, false, false, false},
      {"Run Both: multi step active", true, true, RunType::multi, true, true, ScoreTarget::none,
       false, true, true},
      // After a Cancel the sequence is over, but a result published before it is taken by type;
      // the kept multi_started flag is reset only by the next "Run Both".
      {"late result after cancel in single step", false, true, RunType::single, false, false,
       ScoreTarget::single, false, false, false},
      {"late result after cancel in multi step", false, true, RunType::multi, false, true,
       ScoreTarget::multi, false, false, true},
  };
  for (const Case& c : cases) {
    const ControlsStep step =
        ui::decide_controls(c.was_running, c.ready, c.type, c.pending, c.multi_started);
    EXPECT_EQ(step.target, c.target) << c.what;
    EXPECT_EQ(step.start_multi, c.start_multi) << c.what;
    EXPECT_EQ(step.run_both_pending, c.pending_after) << c.what;
    EXPECT_EQ(step.run_both_multi_started, c.multi_started_after) << c.what;
  }
}

// An application state whose history lives in a fresh directory, whose runs render four tiles
// at `samples` per pixel, and whose leaderboard requests fail at once.
class RunDriverTest : public ::testing::Test {
 protected:
  void make_app(int32_t samples, const std::string& history = "history.json") {
    app.emplace(dir.file(history), test_support::test_profile(samples));
    app->sysinfo.cpu_name = "Test CPU 9000";
  }

  ~RunDriverTest() override {
    if (app) app->leaderboard.shutdown();
  }

  // One frame: the driver's step, then the whole window drawn without a display.
  void frame() {
    imgui.frame([&] {
      step_run_driver(*app);
      draw_main_window(*app);
    });
  }

  // Frames until `done` holds; false after two minutes.
  template <typename Done>
  bool frames_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
    }
    return true;
  }

  // Waits, without drawing a frame, until the run thread has left the engine idle.
  bool run_ended() {
    return test_support::eventually([&] { return !app->engine.running(); },
                                    std::chrono::seconds(120));
  }

  // Frames until the history's file work is done; false after two minutes.
  bool saved() {
    return frames_until([&] { return !app->history_saver.busy(); });
  }

  std::vector<RunRecord> stored_runs() {
    const auto runs = parse_history(test_support::read_file(dir.file("history.json")));
    return runs ? *runs : std::vector<RunRecord>{};
  }

  test_support::HeadlessImGui imgui{ImVec2(1600, 900)};
  test_support::TempFolder dir;
  std::optional<AppState> app;
};

TEST_F(RunDriverTest, SingleCoreResultIsTakenInTheFirstFrameThatSeesItRecordedAndSubmitted) {
  make_app(2);
  app->single_score = 50000;  // an earlier, better run
  click_single_core(*app);
  ASSERT_TRUE(app->engine.running());
  ASSERT_TRUE(run_ended());
  ASSERT_TRUE(app->engine.has_result());

  frame();

  EXPECT_FALSE(app->frame_was_running);
  EXPECT_FALSE(app->engine.has_result()) << "taken before anything was drawn";
  ASSERT_EQ(app->history.runs().size(), 1u);
  const RunRecord& run = app->history.runs()[0];
  EXPECT_EQ(app->single_score, run.score) << "the latest run is shown even when lower";
  EXPECT_GT(run.score, 0);
  EXPECT_EQ(app->multi_score, 0);
  ASSERT_TRUE(app->single_quality) << "every taken result is judged";
  EXPECT_FALSE(app->multi_quality);
  EXPECT_EQ(run.type, "single");
  EXPECT_EQ(run.threads, 1);
  EXPECT_EQ(run.cpu, "Test CPU 9000");
  // The run rendered 64 x 40 at 2 samples; its record carries the fixed size of every run.
  EXPECT_EQ(run.resolution_w, 1920);
  EXPECT_EQ(run.resolution_h, 1080);
  EXPECT_EQ(run.samples, 128);
  EXPECT_FALSE(app->engine.running()) << "a plain result starts nothing";
  ASSERT_TRUE(saved());
  EXPECT_EQ(stored_runs(), app->history.runs()) << "the file is rewritten with the record";

  frame();
  EXPECT_EQ(app->history.runs().size(), 1u) << "taken once";
  app->leaderboard.shutdown();
  const SubmitStatus submitted = app->leaderboard.status().submit;
  EXPECT_EQ(submitted.kind, SubmitStatus::Kind::done) << "one submission was made, after the save";
  EXPECT_EQ(submitted.outcome.submission,
            (Submission{"Test CPU 9000", RunType::single, run.score, 1}));
}

TEST_F(RunDriverTest, MultiCoreUsesTheReportedCountAtLeastOneWorkerAndScoresByType) {
  struct Case {
    unsigned reported;
    const char* label;
    int32_t threads;
    const char* type;
    bool to_single;
  };
  const Case cases[] = {{0, "  Multi-Core (0T)  ", 1, "single", true},
                        {1, "  Multi-Core (1T)  ", 1, "single", true},
                        {3, "  Multi-Core (3T)  ", 3, "multi", false}};
  for (const Case& c : cases) {
    make_app(2, "history-" + std::to_string(c.reported) + ".json");
    app->profile.processors = c.reported;
    EXPECT_EQ(ui::multi_core_label(app->profile.processors), c.label);
    click_multi_core(*app);
    ASSERT_TRUE(frames_until([&] { return !app->history.runs().empty(); })) << c.reported;
    const RunRecord& run = app->history.runs()[0];
    EXPECT_EQ(run.threads, c.threads) << c.reported;
    EXPECT_EQ(run.type, c.type) << c.reported;
    EXPECT_EQ(c.to_single ? app->single_score : app->multi_score, run.score) << c.reported;
    EXPECT_EQ(c.to_single ? app->multi_score : app->single_score, 0) << c.reported;
    app->leaderboard.shutdown();
    app.reset();
  }
}

TEST_F(RunDriverTest, RunBothStartsMultiInTheFrameThatTakesSingleWithItsButtonsStillEnabled) {
  make_app(30);  // long enough that the multi-core run is still going after its first frame
  app->profile.processors = 2u;
  click_run_both(*app);
  EXPECT_TRUE(app->run_both_pending);
  EXPECT_FALSE(app->run_both_multi_started);

  ASSERT_TRUE(frames_until([&] { return !app->history.runs().empty(); }));
  // The frame that took the single-core result started the multi-core run and drew the run
  // buttons enabled; a click on them then starts nothing and leaves the sequence alone.
  EXPECT_FALSE(app->frame_was_running);
  EXPECT_TRUE(app->run_both_pending);
  EXPECT_TRUE(app->run_both_multi_started);
  ASSERT_TRUE(app->engine.running()) << "the multi-core run was started in the same frame";
  click_run_both(*app);
  click_single_core(*app);
  click_multi_core(*app);
  EXPECT_TRUE(app->run_both_pending);
  EXPECT_TRUE(app->run_both_multi_started) << "the sequence is not restarted under the run";

  ASSERT_TRUE(frames_until([&] { return !app->run_both_pending; }));
  const auto& runs = app->history.runs();
  ASSERT_EQ(runs.size(), 2u) << "no click started a third run";
  EXPECT_EQ(runs[0].type, "single");
  EXPECT_EQ(runs[0].threads, 1);
  EXPECT_EQ(runs[1].type, "multi");
  EXPECT_EQ(runs[1].threads, 2);
  EXPECT_EQ(app->single_score, runs[0].score);
  EXPECT_EQ(app->multi_score, runs[1].score);
  ASSERT_TRUE(saved());
  EXPECT_EQ(stored_runs(), runs);
  EXPECT_FALSE(app->run_both_multi_started);
  EXPECT_FALSE(app->engine.running());
}

TEST_F(RunDriverTest, RunBothOnOneThreadShowsTheSecondResultAsMultiCore) {
  make_app(2);
  app->profile.processors = 1u;
  app->single_score = 1;
  app->multi_score = 1;
  click_run_both(*app);
  ASSERT_TRUE(frames_until([&] { return !app->run_both_pending; }));
  const auto& runs = app->history.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].type, "single") << "the engine types a one-worker run single";
  EXPECT_EQ(app->single_score, runs[0].score);
  EXPECT_EQ(app->multi_score, runs[1].score);
}

TEST_F(RunDriverTest, CancelAfterTheResultWasPublishedEndsRunBothButKeepsTheResult) {
  make_app(2);
  click_run_both(*app);
  // The run passed its last cancellation check before Cancel; no frame has seen it end yet.
  ASSERT_TRUE(run_ended());
  click_cancel(*app);
  EXPECT_TRUE(app->engine.cancel_requested());
  EXPECT_FALSE(app->run_both_pending);

  frame();

  ASSERT_EQ(app->history.runs().size(), 1u);
  EXPECT_EQ(app->single_score, app->history.runs()[0].score) << "taken as a plain result";
  EXPECT_FALSE(app->engine.running()) << "the sequence does not go on";
  EXPECT_FALSE(app->run_both_pending);
}

TEST_F(RunDriverTest, CancelDuringTheSingleStepOfRunBothRecordsNothing) {
  make_app(4000);  // a Cancel right after the start lands while tiles are still queued
  click_run_both(*app);
  frame();
  EXPECT_TRUE(app->frame_was_running);
  click_cancel(*app);

  ASSERT_TRUE(frames_until([&] { return !app->engine.running(); }));
  frame();

  EXPECT_TRUE(app->history.runs().empty());
  EXPECT_EQ(app->single_score, 0);
  EXPECT_EQ(app->multi_score, 0);
  EXPECT_FALSE(app->run_both_pending);
  EXPECT_FALSE(app->engine.running()) << "no multi-core run follows";
  EXPECT_LT(app->engine.progress().tiles_done, app->engine.progress().tile_count);
  app->leaderboard.shutdown();
  EXPECT_EQ(app->leaderboard.status().submit.kind, SubmitStatus::Kind::none)
      << "nothing was submitted";
}

}  // namespace
}  // namespace tarnwick
