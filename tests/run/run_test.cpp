// One way through a run and back: a run started and finished (its result judged, its image
// checked against its workload's known image), and the recorder that stores it and then submits
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/image_check.h"
#include "history/history_file.h"
#include "run/benchmark_run.h"
#include "run/result_record.h"
#include "run/result_recorder.h"
#include "tests/support/eventually.h"
#include "tests/support/nowhere_endpoint.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_scale.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::TempFolder;

TEST(ResultRecord, KeepsTheRunsFiguresAndTheOfficialSizeWhateverItRendered) {
  struct Case {
    const char* what;
    BenchmarkConfig config;
  };
  const Case cases[] = {{"official", with_threads(official_config(false), 2)},
                        {"reduced test workload", reduced_config(192, 108, 2, 2)},
                        {"quick", with_threads(quick_config(false), 2)}};
  for (const Case& c : cases) {
    RunResult result;
    result.score = 4321;
    result.seconds = 27.5;
    result.date = "2026-12-14T10:33:57";
    result.config = c.config;
    RunRecord expected;
    expected.date = "2026-12-14T10:33:57";
    expected.cpu = "Test CPU";
    expected.type = "multi";
    expected.score = 4321;
    expected.time_seconds = 27.5;
    expected.threads = 2;
    expected.resolution_w = 1920;
    expected.resolution_h = 1080;
    expected.samples = 128;
    EXPECT_EQ(record_of_result(result, "Test CPU"), expected) << c.what;
    EXPECT_EQ(submission_of_result(result, "Test CPU"),
              (Submission{"Test CPU", RunType::multi, 4321, 2}))
        << c.what;
  }
}

// A run of a few tiles, on `threads` workers.
BenchmarkConfig tiny(int32_t threads, int32_t samples = 2) {
  return reduced_config(64, 40, samples, threads);
}

// Waits for the engine to be idle; false after a minute.
bool ended(const BenchmarkEngine& engine) {
  return eventually([&] { return !engine.running(); }, 60s, 1ms);
}

TEST(FinishRun, JudgesTheRunAndChecksItsImageWhereTheWorkloadHasAKnownOne) {
  const struct {
    const char* what;
    Workload workload;
    std::optional<bool> verified;
  } cases[] = {
      // A custom workload has no known image; the same small image passed off as the official
      // one is not the official image.
      {"custom", Workload::custom, std::nullopt},
      {"claimed official", Workload::official, false},
  };
  for (const auto& c : cases) {
    BenchmarkEngine engine;
    ActiveRun run = start_run(engine, RunRequest{tiny(2), c.workload, 3.0}, RunEnvironment{});
    ASSERT_TRUE(ended(engine)) << c.what;
    const std::optional<FinishedRun> finished = finish_run(engine, std::move(run));
    ASSERT_TRUE(finished) << c.what;
    EXPECT_EQ(finished->result.threads(), 2) << c.what;
    EXPECT_EQ(finished->result.type(), RunType::multi) << c.what;
    EXPECT_EQ(finished->image_sha256, image_sha256(engine.pixels())) << c.what;
    EXPECT_EQ(finished->image_verified(), c.verified) << c.what;
    EXPECT_EQ(finished->image_wrong(), c.verified == false) << c.what;
    EXPECT_EQ(finished->quality.other_load_before_percent, 3.0) << c.what;
    EXPECT_FALSE(engine.has_result()) << "taken";
  }
}

TEST(FinishRun, ACancelledRunHasNoResult) {
  BenchmarkEngine engine;
  ActiveRun run = start_run(engine, RunRequest{tiny(1, 4000), Workload::custom, std::nullopt},
                            RunEnvironment{});
  engine.cancel();
  ASSERT_TRUE(ended(engine));
  EXPECT_FALSE(finish_run(engine, std::move(run)));
}

// A run's power requests: made in order when it starts, given back in the reverse order on the
// thread that made them when it is finished, cancelled or dropped, whatever the system
// answered; the answers and the power settings read at its start and end reach the verdict.
TEST(StartRun, HoldsItsPowerRequestsForExactlyTheRunAndJudgesTheirAnswers) {
  enum class End { finished, cancelled, dropped };
  struct Case {
    const char* what;
    End end;
    PowerAnswer::State sleep;
  };
  const Case cases[] = {{"finished", End::finished, PowerAnswer::State::held},
                        {"cancelled", End::cancelled, PowerAnswer::State::held},
                        {"dropped at exit", End::dropped, PowerAnswer::State::held},
                        {"sleep refused", End::finished, PowerAnswer::State::refused},
                        {"no login manager", End::finished, PowerAnswer::State::unavailable}};
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    const auto request = [&](const char* name, PowerAnswer::State state) {
      return [&, name, state] {
        calls.push_back(std::string(name) + " on");
        threads.push_back(std::this_thread::get_id());
        PowerGrant grant{{name, state, state == PowerAnswer::State::held ? "" : "policy"}, {}};
        if (state == PowerAnswer::State::held) {
          grant.release = [&, name] {
            calls.push_back(std::string(name) + " off");
            threads.push_back(std::this_thread::get_id());
          };
        }
        return grant;
      };
    };
    int32_t readings = 0;
    RunEnvironment environment;
    environment.power = {request("sleep", c.sleep), request("display", PowerAnswer::State::held)};
    environment.power_settings = [&] {
      PowerSettings settings;
      // Plugged in at the start, on battery by the end.
      settings.on_battery = readings++ > 0;
      return settings;
    };

    BenchmarkEngine engine;
    std::optional<FinishedRun> finished;
    {
      ActiveRun run = start_run(
          engine,
          RunRequest{tiny(1, c.end == End::finished ? 2 : 4000), Workload::custom, std::nullopt},
          environment);
      EXPECT_EQ(run.power_answers().size(), 2u) << c.what;
      const std::vector<std::string> held = calls;
      EXPECT_EQ(held.back(), "display on") << c.what << ": nothing given back while it runs";
      if (c.end != End::finished) engine.cancel();
      ASSERT_TRUE(ended(engine)) << c.what;
      if (c.end != End::dropped) finished = finish_run(engine, std::move(run));
    }
    std::vector<std::string> expected = {"sleep on", "display on", "display off"};
    if (c.sleep == PowerAnswer::State::held) expected.push_back("sleep off");
    EXPECT_EQ(calls, expected) << c.what;
    for (const std::thread::id& thread : threads) {
      EXPECT_EQ(thread, std::this_thread::get_id()) << c.what << ": on the caller's thread";
    }
    EXPECT_EQ(finished.has_value(), c.end == End::finished) << c.what;
    if (!finished) continue;
    EXPECT_EQ(readings, 2) << c.what << ": read at the start and the end";
    const RunQuality& quality = finished->quality;
    EXPECT_FALSE(quality.clean) << c.what << ": on battery by the end";
    EXPECT_TRUE(std::any_of(quality.reasons.begin(), quality.reasons.end(),
                            [](const QualityReason& r) { return r.short_text == "on battery"; }))
        << c.what;
    ASSERT_EQ(quality.power_answers.size(), 2u) << c.what;
    EXPECT_EQ(quality.power_answers[0].state, c.sleep) << c.what;
    const bool sleep_noted = std::any_of(
        quality.notes.begin(), quality.notes.end(),
        [](const QualityReason& note) { return note.short_text == "sleep not held off"; });
    EXPECT_EQ(sleep_noted, c.sleep != PowerAnswer::State::held) << c.what;
    EXPECT_EQ(format_quality_line(quality).find("sleep not held off") != std::string::npos,
              c.sleep != PowerAnswer::State::held)
        << c.what << ": " << format_quality_line(quality);
  }
}

// A finished run of the given image check, as finish_run leaves it.
FinishedRun finished_run(int32_t score, bool image_wrong) {
  FinishedRun run;
  run.result.config = with_threads(official_config(false), 1);
  run.result.score = score;
  run.result.seconds = 120000.0 / score;
  run.result.date = "2026-12-17T10:00:00";
  run.workload = Workload::official;
  run.image_sha256 = image_wrong ? std::string(64, '0') : std::string(64, 'a');
  run.expected_sha256 = std::string(64, 'a');
  return run;
}

class ResultRecorderTest : public ::testing::Test {
 protected:
  TempFolder dir;
  std::string path = dir.file("history.json");
  ResultHistory history{path};
  HistorySaver saver{history};
  LeaderboardClient leaderboard{test_support::nowhere_endpoint()};
  ResultRecorder recorder{&history, &saver, &leaderboard};
};

TEST_F(ResultRecorderTest, StoresThenSubmitsAndReportsBothAsValues) {
  ASSERT_TRUE(recorder.record(finished_run(120, false), "Test CPU"));
  ASSERT_EQ(history.runs().size(), 1u) << "in the history at once";
  const RecordOutcome outcome = recorder.wait();
  EXPECT_EQ(outcome.save, RecordOutcome::Save::saved);
  ASSERT_TRUE(outcome.submission);
  // Nothing listens at the leaderboard's address: the submission fails, and says how.
  EXPECT_EQ(outcome.submission->kind, SubmitOutcome::Kind::failed);
  EXPECT_EQ(outcome.submission->submission, (Submission{"Test CPU", RunType::single, 120, 1}));
  EXPECT_EQ(outcome.submission->text().rfind("Submit error: ", 0), 0u)
      << outcome.submission->text();
  ResultHistory stored(path);
  stored.load();
  EXPECT_EQ(stored.runs(), history.runs());
}

TEST_F(ResultRecorderTest, AWrongImageIsNeitherStoredNorSubmitted) {
  EXPECT_FALSE(recorder.record(finished_run(120, true), "Test CPU"));
  EXPECT_TRUE(history.runs().empty());
  EXPECT_FALSE(saver.busy());
  EXPECT_FALSE(recorder.submissions_waiting());
  leaderboard.shutdown();
  EXPECT_EQ(leaderboard.status().submit.kind, SubmitStatus::Kind::none);
}

TEST_F(ResultRecorderTest, TheSubmissionFollowsTheSaveOrGoesAfterTenSecondsOfWaiting) {
  std::optional<FileLock> held(std::in_place, path + ".lock");
  ASSERT_TRUE(held->locked());
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(recorder.record(finished_run(150, false), "Test CPU", t0));
  recorder.step(t0 + 9s);
  EXPECT_TRUE(recorder.submissions_waiting()) << "the save waits for the lock";
  EXPECT_EQ(leaderboard.status().submit.kind, SubmitStatus::Kind::none);
  recorder.step(t0 + ResultRecorder::kSubmitWait);
  EXPECT_FALSE(recorder.submissions_waiting()) << "gone after ten seconds of waiting";
  EXPECT_TRUE(saver.busy()) << "while the save goes on";

  // A second result follows its own save, which now goes through at once.
  held.reset();
  ASSERT_TRUE(eventually(
      [&] {
        saver.step();
        return !saver.busy();
      },
      60s, 1ms));
  ASSERT_TRUE(recorder.record(finished_run(160, false), "Test CPU"));
  EXPECT_TRUE(recorder.submissions_waiting()) << "its save has not ended yet";
  const RecordOutcome outcome = recorder.wait();
  EXPECT_EQ(outcome.save, RecordOutcome::Save::saved);
  ASSERT_TRUE(outcome.submission);
  EXPECT_EQ(outcome.submission->submission.score, 160);
  ResultHistory stored(path);
  stored.load();
  ASSERT_EQ(stored.runs().size(), 2u);
}

}  // namespace
}  // namespace tarnwick
