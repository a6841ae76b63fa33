// What `tarnwick-cli run` does with a finished official result: --save appends it to the
// history the window uses, --submit sends it to the leaderboard, through the same recorder as
// the window's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "cli/run_report.h"
#include "history/history_saver.h"
#include "history/result_history.h"
#include "net/leaderboard_client.h"
#include "run/result_recorder.h"

namespace tarnwick::cli {

class RunRecorder {
 public:
  // Loads the history and checks the server settings before any run starts, so a wrong
  // --server or --ca-file fails at once (UsageError) instead of after an hour of rendering.
  // history_path replaces the program's own history file (tests).
  explicit RunRecorder(const RunOptions& options, const std::string& history_path = {});

  // Stores and/or submits one result and waits for both; reports each step. False when a step
  // failed, and for a run whose image is wrong, which is neither stored nor submitted.
  bool record(const FinishedRun& run);

 private:
  bool json_;
  std::optional<ResultHistory> history_;
  std::unique_ptr<HistorySaver> saver_;
  std::unique_ptr<LeaderboardClient> leaderboard_;
  std::unique_ptr<ResultRecorder> recorder_;
  std::string cpu_name_;
};

// A finished run after its image check. A wrong image's time is no score: it is not counted in
// `counted` (the --repeat statistics), saved or submitted, and the answer is false. Any other
// run is counted and recorded; false when recording failed.
bool keep_run(const FinishedRun& run, RunRecorder& recorder, std::vector<CountedRun>& counted);

}  // namespace tarnwick::cli
