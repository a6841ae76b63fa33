// What `tarnwick-cli run` does with a verified official result: --save appends it to the
// history the window uses, --submit sends it to the leaderboard, as the window does.
#pragma once

#include <optional>
#include <string>

#include "bench/benchmark_engine.h"
#include "cli/run_options.h"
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

}  // namespace tarnwick::cli
