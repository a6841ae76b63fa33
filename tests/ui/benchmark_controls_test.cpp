/*
 * Checks what the benchmark panel does with its buttons and with a finished run. The decision
 * itself is first tested as a plain table of inputs and outcomes; the fixture tests then go
 * through an AppState, either filling in the engine's result by hand or starting real runs. In
 * both cases take_finished_result stands for one frame of the panel: it takes a waiting result,
 * shows and records it, and may start the second step of "Run Both". The sequence lives in two
 * flags of the state, run_both_pending and run_both_multi_started, which the clicks and the result
 * handling both change.
 */
#include "ui/benchmark_controls.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "history/result_history.h"
#include "tests/support/nowhere_endpoint.h"
#include "tests/support/temp_folder.h"
#include "ui/app_state.h"
#include "ui/run_profile.h"

namespace tarnwick {
namespace {

using ui::ControlsStep;
using ui::ScoreTarget;

TEST(DecideControls, WhoTakesTheResultAndWhatFollows) {
  // The first five values go into decide_controls and the last four are what must come out, so a
  // row reads as the state before and after one frame.
  struct Case {
    const char* what;
    bool was_running, ready;
    const char* type;
    bool pending, multi_started;
    ScoreTarget target;
    bool start_multi, pending_after, multi_started_after;
  };
  // The pending and multi_started inputs together give the step: true, false is the single-core
  // step and true, true the multi-core one. For example, inputs false, true, "single", true, false
  // give the score to single, ask for the multi-core run and leave both flags true. With
  // multi_started already true, the same "single" result goes to multi and clears both flags.
  const Case cases[] = {
      {"nothing waiting", false, false, "single", false, false, ScoreTarget::none, false, false,
       false},
      {"run seen active: never taken", true, true, "single", false, false, ScoreTarget::none, false,
       false, false},
      {"plain single", false, true, "single", false, false, ScoreTarget::single, false, false,
       false},
      {"plain multi", false, true, "multi", false, false, ScoreTarget::multi, false, false, false},
      {"type compared exactly", false, true, "Single", false, false, ScoreTarget::multi, false,
       false, false},
      {"trailing space is another type", false, true, "single ", false, false, ScoreTarget::multi,
       false, false, false},
      {"Run Both: single step waits", false, false, "", true, false, ScoreTarget::none, false, true,
       false},
      {"Run Both: single step active", true, true, "single", true, false, ScoreTarget::none, false,
       true, false},
      {"Run Both: single result starts multi", false, true, "single", true, false,
       ScoreTarget::single, true, true, true},
      {"Run Both: multi result ends it", false, true, "multi", true, true, ScoreTarget::multi,
       false, false, false},
      {"Run Both on one thread: second result still multi", false, true, "single", true, true,
       ScoreTarget::multi, false, false, false},
      {"Run Both: multi step active", true, true, "multi", true, true, ScoreTarget::none, false,
       true, true},
      // After a Cancel the sequence is over, but a result published before it is taken by type;
      // the kept multi_started flag is reset only by the next "Run Both".
      {"late result after cancel in single step", false, true, "single", false, false,
       ScoreTarget::single, false, false, false},
      {"late result after cancel in multi step", false, true, "multi", false, true,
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

TEST(MultiCoreLabel, ShowsTheReportedCountWithTwoSpacesEachSide) {
  EXPECT_EQ(ui::multi_core_label(16), "  Multi-Core (16T)  ");
  EXPECT_EQ(ui::multi_core_label(1), "  Multi-Core (1T)  ");
  EXPECT_EQ(ui::multi_core_label(0), "  Multi-Core (0T)  ");  // the label shows what is reported
  EXPECT_GE(ui::multi_core_threads(), 1);                     // a run always gets a worker
}

// Sets an environment variable of the test profile for one test, restoring it afterwards.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because the pointer getenv returns may not outlast
  // a change to that variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly while the first object still needs
  // its own value in place.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  // Stays without a value when the variable was not set before, which the destructor tells apart
  // from one set to an empty string.
  std::optional<std::string> saved_;
};

// An application state whose history lives in a fresh directory and whose leaderboard requests
// fail at once (nothing listens on the discard port).
class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() {
    app.emplace(dir.file("history.json"), test_support::nowhere_endpoint());
    app->sysinfo.cpu_name = "Test CPU 9000";
  }

  // A finished run as the run thread leaves it.
  void publish_result(const std::string& type, int32_t score, double seconds, int32_t threads,
                      const std::string& date) {
    // Fills in the result fields first and raises result_ready last, so the flag never announces a
    // half-written result. It does not touch running; a test that needs a run seen as active says
    // so itself.
    BenchmarkEngine& engine = app->engine;
    engine.result_type = type;
    engine.result_score = score;
    engine.result_seconds = seconds;
    engine.result_threads = threads;
    engine.result_date = date;
    engine.result_ready = true;
  }

  // Frames of the panel's result handling until no run is active and "Run Both" is over.
  void run_frames_until_idle() {
    // The limit turns a run that hangs into a failed test. Since ASSERT only returns from this
    // helper, the calling test still goes on to its own checks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // No single condition is enough: a run may have ended with its result still waiting, and "Run
    // Both" stays pending between its two steps.
    while (app->engine.running.load() || app->engine.result_ready.load() || app->run_both_pending) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "run did not finish";
      // The running flag is read before the call, as a frame would see it. A result that arrives
      // while the run was still seen active is left for a later pass.
      take_finished_result(*app, app->engine.running.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Reads the records back from disk rather than from app->history, so a test can tell what was
  // really written. A file that does not parse counts as no records.
  std::vector<RunRecord> stored_runs() {
    const auto runs = parse_history(test_support::read_file(dir.file("history.json")));
    return runs ? *runs : std::vector<RunRecord>{};
  }

  // Declared before app, so it is destroyed after it and the history file's directory exists for
  // as long as the state does.
  test_support::TempFolder dir;
  std::optional<AppState> app;
};

TEST_F(ControlsTest, RecordResultShowsStoresAndSubmitsTheRun) {
  app->single_score = 5000;  // an earlier, better run
  publish_result("single", 1234, 97.25, 1, "2026-12-14T10:33:57");

  take_finished_result(*app, false);

  EXPECT_EQ(app->single_score, 1234) << "the latest run is shown even when lower";
  EXPECT_EQ(app->multi_score, 0);
  EXPECT_FALSE(app->engine.result_ready.load());
  EXPECT_FALSE(app->engine.running.load()) << "a plain result starts nothing";

  // The engine's published result carries no resolution or sample count, so the expected record
  // takes them from the run configuration.
  const BenchmarkConfig config = run_config(1);
  RunRecord expected;
  expected.date = "2026-12-14T10:33:57";
  expected.cpu = "Test CPU 9000";
  expected.type = "single";
  expected.score = 1234;
  expected.time_seconds = 97.25;
  expected.threads = 1;
  expected.resolution_w = config.width;
  expected.resolution_h = config.height;
  expected.samples = config.samples_per_pixel;
  ASSERT_EQ(app->history.runs().size(), 1u);
  EXPECT_EQ(app->history.runs()[0], expected);
  EXPECT_EQ(stored_runs(), app->history.runs()) << "the file is rewritten with the record";

  // The status is read after shutdown, when the request is no longer under way. The rfind from
  // position 0 is a prefix test, leaving the rest of the error text open.
  app->leaderboard.shutdown();
  EXPECT_EQ(app->leaderboard.copy_submit_status().rfind("Submit error", 0), 0u)
      << "one submission was made: " << app->leaderboard.copy_submit_status();

  // The next result is appended after it and the file holds both.
  publish_result("multi", 8000, 15.0, 8, "2026-12-14T10:40:00");
  // The leaderboard was already shut down above, yet the score, the history and the file must
  // still be updated.
  take_finished_result(*app, false);
  EXPECT_EQ(app->multi_score, 8000);
  EXPECT_EQ(app->single_score, 1234);
  ASSERT_EQ(stored_runs().size(), 2u);
  EXPECT_EQ(stored_runs()[1].type, "multi");
  EXPECT_EQ(stored_runs()[1].threads, 8);
  app->leaderboard.shutdown();
}

TEST_F(ControlsTest, AResultIsNeverTakenWhileTheRunWasSeenActive) {
  publish_result("single", 1234, 97.25, 1, "2026-12-14T10:33:57");
  // True means the frame saw the run as active. The result must stay waiting with its flag still
  // set, so that the next call, with false, can take it.
  take_finished_result(*app, true);
  EXPECT_TRUE(app->engine.result_ready.load());
  EXPECT_EQ(app->single_score, 0);
  EXPECT_TRUE(app->history.runs().empty());
  take_finished_result(*app, false);
  EXPECT_EQ(app->single_score, 1234);
  app->leaderboard.shutdown();
}

TEST_F(ControlsTest, RunBothOnOneThreadShowsTheSecondResultAsMultiCore) {
  // The multi-core step ran with one worker, so the engine typed its result "single".
  app->run_both_pending = true;
  app->run_both_multi_started = true;
  // A marker for the first step's score: were the second result sorted by its type, 710 would
  // overwrite this 700.
  app->single_score = 700;
  publish_result("single", 710, 169.0, 1, "2026-12-14T11:00:00");

  take_finished_result(*app, false);

  EXPECT_EQ(app->multi_score, 710);
  EXPECT_EQ(app->single_score, 700);
  EXPECT_FALSE(app->run_both_pending);
  EXPECT_FALSE(app->run_both_multi_started);
  ASSERT_EQ(app->history.runs().size(), 1u);
  // Only the displayed score follows the step of the sequence; the record keeps the type the
  // engine gave it.
  EXPECT_EQ(app->history.runs()[0].type, "single");
  EXPECT_FALSE(app->engine.running.load());
  app->leaderboard.shutdown();
}

TEST_F(ControlsTest, CancelAfterTheResultWasPublishedEndsRunBothButKeepsTheResult) {
  // The run had passed its last cancellation check while the panel still saw it active.
  app->run_both_pending = true;
  app->run_both_multi_started = false;
  publish_result("single", 1500, 80.0, 1, "2026-12-14T12:00:00");
  // Cancelling ends the sequence but leaves result_ready set, so the next frame still finds the
  // result and handles it like that of a plain run.
  click_cancel(*app);
  EXPECT_TRUE(app->engine.cancel_requested.load());
  EXPECT_FALSE(app->run_both_pending);

  take_finished_result(*app, false);

  EXPECT_EQ(app->single_score, 1500) << "taken as a plain result, by type";
  EXPECT_EQ(app->history.runs().size(), 1u);
  EXPECT_FALSE(app->engine.running.load()) << "the sequence does not go on";
  EXPECT_FALSE(app->run_both_pending);
  app->leaderboard.shutdown();
}

TEST_F(ControlsTest, RunBothRecordsSingleThenMultiFromRealRuns) {
  // A named object, so the small size holds until the end of the test: it has to cover both runs
  // and the run_config call the records are compared with.
  const ScopedEnv small("TARNWICK_TEST_SIZE", "64x40");  // four tiles, the last row 8 high
  click_run_both(*app);
  EXPECT_TRUE(app->run_both_pending);
  EXPECT_FALSE(app->run_both_multi_started);
  EXPECT_TRUE(app->engine.running.load());

  // The frame that takes the single-core result starts the multi-core run at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (app->history.runs().empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    take_finished_result(*app, app->engine.running.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(app->run_both_pending);
  EXPECT_TRUE(app->run_both_multi_started);
  // So small a run may already be over when this is checked, in which case its waiting result
  // shows that it was started.
  EXPECT_TRUE(app->engine.running.load() || app->engine.result_ready.load())
      << "the multi-core run was started in the same frame";

  run_frames_until_idle();

  const auto& runs = app->history.runs();
  ASSERT_EQ(runs.size(), 2u);
  const int32_t threads = multi_thread_count();
  EXPECT_EQ(runs[0].type, "single");
  EXPECT_EQ(runs[0].threads, 1);
  // On a machine with one hardware thread the second run may be typed "single" as well, so the
  // expected type is derived from the thread count.
  EXPECT_EQ(runs[1].type, run_type_for_threads(threads));
  EXPECT_EQ(runs[1].threads, threads);
  EXPECT_EQ(app->single_score, runs[0].score);
  EXPECT_EQ(app->multi_score, runs[1].score);
  EXPECT_GT(runs[0].score, 0);
  const BenchmarkConfig config = run_config(1);
  for (const RunRecord& run : runs) {
    EXPECT_EQ(run.resolution_w, config.width);
    EXPECT_EQ(run.resolution_h, config.height);
    EXPECT_EQ(run.samples, config.samples_per_pixel);
    EXPECT_EQ(run.cpu, "Test CPU 9000");
  }
  EXPECT_EQ(stored_runs(), runs);
  EXPECT_FALSE(app->run_both_multi_started);
  app->leaderboard.shutdown();
}

TEST_F(ControlsTest, RunButtonsDoNothingWhileARunIsActive) {
  // The frame in which "Run Both" starts its second run still draws the buttons enabled.
  app->run_both_pending = true;
  app->run_both_multi_started = true;
  app->engine.running = true;  // as if the multi-core run had just been started
  // An arbitrary marker that the clicks must leave as it is.
  app->engine.tiles_done = 5;

  click_run_both(*app);
  click_single_core(*app);
  click_multi_core(*app);

  EXPECT_TRUE(app->run_both_pending);
  EXPECT_TRUE(app->run_both_multi_started) << "the sequence is not restarted under the run";
  EXPECT_EQ(app->engine.tiles_done.load(), 5) << "no run was started";
  // The flag was raised by hand with no run behind it, so nothing else would lower it before the
  // state is destroyed.
  app->engine.running = false;
}

TEST_F(ControlsTest, CancelDuringTheSingleStepOfRunBothRecordsNothing) {
  // Long enough that a Cancel right after the start lands while tiles are still queued.
  const ScopedEnv slow("TARNWICK_TEST_SAMPLES", "400");
  click_run_both(*app);
  ASSERT_TRUE(app->engine.running.load());
  click_cancel(*app);

  // Ends without a result to take: the cancel has already cleared run_both_pending, so the loop
  // only waits for the run itself to stop.
  run_frames_until_idle();

  EXPECT_TRUE(app->history.runs().empty());
  EXPECT_EQ(app->single_score, 0);
  EXPECT_EQ(app->multi_score, 0);
  EXPECT_FALSE(app->run_both_pending);
  EXPECT_FALSE(app->engine.running.load()) << "no multi-core run follows";
  // Fewer tiles done than planned shows that the cancel cut the run short, rather than a complete
  // run having lost its result.
  EXPECT_LT(app->engine.tiles_done.load(), app->engine.tile_count.load());
  app->leaderboard.shutdown();
  EXPECT_EQ(app->leaderboard.copy_submit_status(), "") << "nothing was submitted";
}

}  // namespace
}  // namespace tarnwick
