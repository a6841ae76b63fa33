// The options of `tarnwick-cli run`, parsed without side effects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/image_check.h"
#include "bench/workload.h"
#include "cli/commands.h"

namespace tarnwick::cli {

struct RunOptions {
  std::vector<BenchmarkConfig> runs;  // in order: single before multi
  Workload workload = Workload::official;
  bool json = false;
  bool save = false;     // append official results to the history
  bool submit = false;   // submit official results to the leaderboard
  std::string png_path;  // empty: no image written
  std::string server;    // --server HOST[:PORT], empty: the built-in leaderboard
  std::string ca_file;   // --ca-file FILE
  int32_t repeat = 1;    // --repeat N: each run (or pair, with both) this many times
  std::optional<int32_t> wait_idle_seconds;  // --wait-idle[=SECONDS]: longest wait before a run
  std::optional<int32_t> duration_seconds;   // --duration: back-to-back runs for this long
  std::string svg_path;                      // --svg FILE with --duration: the picture, or empty
};

// "90s", "10m", "2h" or plain seconds ("600") in seconds; nullopt for anything else.
std::optional<int32_t> parse_duration(const std::string& text);

// Throws UsageError naming the flag for anything unknown or out of range.
// `logical_processors` is the count of processors this process may use (0 when unknown); a
// multi-core run gets multi_core_threads() of it.
RunOptions parse_run_options(const Args& args, unsigned logical_processors);

}  // namespace tarnwick::cli
