// Where a finished run goes, the same for the window and tarnwick-cli: its record into the
// history, then its submission to the leaderboard. The history's file is written by a
// HistorySaver on a thread of its own, so the caller never waits on it; a submission follows
// its save, or goes once that save has waited kSubmitWait (the save goes on meanwhile).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_saver.h"
#include "history/result_history.h"
#include "net/leaderboard_client.h"
#include "run/benchmark_run.h"

namespace tarnwick {

// What became of one recorded result.
struct RecordOutcome {
  enum class Save {
    not_asked,  // no history to store it in
    saved,      // the history file holds it
    not_saved,  // the file could not be written; the run stays in the history in memory
  };
  Save save = Save::not_asked;
  std::optional<SubmitOutcome> submission;  // none when nothing was submitted
};

class ResultRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  // The longest a submission waits for its save.
  static constexpr std::chrono::seconds kSubmitWait{10};

  // Stores into `history` through `saver` and submits through `leaderboard`; either may be null,
  // and then nothing is stored, or nothing submitted.
  ResultRecorder(ResultHistory* history, HistorySaver* saver, LeaderboardClient* leaderboard);

  // Records `run`, rendered on the processor named `cpu_name`: its record is added to the
  // history at once and its save asked for; its submission waits for that save. A run whose
  // image is wrong is no result: nothing is recorded, and the answer is false.
  bool record(const FinishedRun& run, const std::string& cpu_name,
              Clock::time_point now = Clock::now());
  // Starts the submissions that are due: their save has ended, or has waited kSubmitWait.
  void step(Clock::time_point now = Clock::now());
  // Starts every waiting submission at once, saved or not (the program is closing).
  void submit_waiting();
  bool submissions_waiting() const { return !waiting_.empty(); }

  // Waits until the saves of everything recorded have ended and every submission is done
  // (tarnwick-cli). Returns the outcome of the last result recorded.
  RecordOutcome wait();

 private:
  struct WaitingSubmission {
    Submission submission;
    uint64_t save = 0;  // the save request it follows; 0: none
    Clock::time_point due;
  };

  ResultHistory* history_;
  HistorySaver* saver_;
  LeaderboardClient* leaderboard_;
  std::vector<WaitingSubmission> waiting_;  // oldest first
  bool submitted_ = false;                  // the last result recorded was submitted
};

}  // namespace tarnwick
