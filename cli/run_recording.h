// What `tarnwick-cli run` does with a verified official result: --save appends it to the
// history the window uses, --submit sends it to the leaderboard, as the window does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/benchmark_engine.h"
#include "cli/run_options.h"
#include "cli/run_report.h"
#include "history/result_history.h"
#include "net/http_transport.h"

namespace tarnwick::cli {

class RunRecorder {
 public:
  // Loads the history and checks the server settings before any run starts, so a wrong
  // --server or --ca-file fails at once (UsageError) instead of after an hour of rendering.
  // history_path replaces the program's own history file (tests).
  explicit RunRecorder(const RunOptions& options, const std::string& history_path = {});

  // Stores and/or submits one result; reports each step. False when a step failed.
  bool record(const RunResult& result);

 private:
  bool json_;
  bool submit_;
  std::optional<ResultHistory> history_;
  Endpoint endpoint_;
  std::string cpu_name_;
};

// A finished run after its image check (`verified`: nullopt for a custom workload, which has no
// known image). A wrong image's time is no score: it is not counted in `finished` (the --repeat
// statistics), saved or submitted, and the answer is false. Any other run is counted and
// recorded; false when recording failed.
bool keep_run(const RunResult& result, bool clean, std::optional<bool> verified,
              RunRecorder& recorder, std::vector<FinishedRun>& finished);

}  // namespace tarnwick::cli
