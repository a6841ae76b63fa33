// Everything the window owns for the life of the process, passed to every panel. Members are
// built in this order and destroyed in the reverse order: the leaderboard's request threads are
// joined first, the engine's run thread after the history is gone. The run driver
// (ui/run_driver.h) changes the run state; the panels read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bench/benchmark_engine.h"
#include "bench/run_quality.h"
#include "history/result_history.h"
#include "net/leaderboard_client.h"
#include "sys/cpu_utilization_monitor.h"
#include "sys/idle_load_watch.h"
#include "sys/system_info.h"
#include "ui/run_profile.h"

struct ImFont;

namespace tarnwick {

class PreviewGraphics;

struct AppState {
  // The history beside the running executable.
  explicit AppState(RunProfile run_profile);
  // The history at `history_path`, for tests.
  AppState(std::string history_path, RunProfile run_profile);

  RunProfile profile;                   // the workload of every run, the leaderboard server
  SystemInfo sysinfo;                   // description of this machine
  BenchmarkEngine engine;               // runs, their image and their last result
  ResultHistory history;                // stored results, "history.json"
  PreviewGraphics* gfx = nullptr;       // preview texture; not owned
  FinishedRowsReader preview_rows;      // rows of the engine's image already in the texture
  int32_t single_score = 0;             // single-core figure shown in the score panel
  int32_t multi_score = 0;              // multi-core figure shown in the score panel
  bool run_both_pending = false;        // a "Run Both" sequence is in progress
  bool run_both_multi_started = false;  // its multi-core run has been started
  ImFont* font_ui = nullptr;            // body font; fonts belong to the toolkit's atlas
  ImFont* font_mono = nullptr;          // small monospaced font for values
  ImFont* font_score = nullptr;         // large monospaced font for scores
  ImFont* font_title = nullptr;         // large heading font
  float dpi_scale = 1.0f;               // the window's DPI / 96
  CpuUtilizationMonitor cpu_monitor;    // CPU utilisation during runs
  LeaderboardClient leaderboard;        // both boards and the submissions

  // Whether the shown scores can be trusted: the machine's busy share while no run is in
  // progress, that share when the current run started (none right after another run), and the
  // verdict on the run of each shown score (none before the first run of its type).
  IdleLoadWatch idle_load;
  std::optional<double> load_before_run;
  std::optional<RunQuality> single_quality;
  std::optional<RunQuality> multi_quality;

  // What the run driver read in this frame's step, for the panels drawn after it.
  bool frame_was_running = false;      // a run was active: run buttons disabled, Cancel shown
  bool frame_sampled_running = false;  // the running flag of the CPU graph's sample
};

}  // namespace tarnwick
