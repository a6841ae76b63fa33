// Everything the window owns for the life of the process, passed to every panel. Members are
// built in this order and destroyed in the reverse order: the recorder first, then the
// leaderboard's request threads are joined, the history's saver ends before the history goes,
// and the engine's run thread is joined after that. The run driver (ui/run_driver.h) changes the
// run state; the panels read it and report clicks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "bench/benchmark_engine.h"
#include "bench/run_quality.h"
#include "history/history_saver.h"
#include "history/result_history.h"
#include "net/leaderboard_client.h"
#include "run/benchmark_run.h"
#include "run/result_recorder.h"
#include "sys/cpu_utilization_monitor.h"
#include "sys/idle_load_watch.h"
#include "sys/system_info.h"
#include "ui/run_profile.h"

struct ImFont;

namespace tarnwick {

class PreviewGraphics;

// What the panels reported in a frame, performed by the run driver before the next one is drawn.
struct PanelClicks {
  std::optional<std::int64_t> delete_run;  // storage index of the history row whose "X" was hit
  bool refresh = false;                    // the leaderboard's "Refresh"
};

struct AppState {
  using Clock = std::chrono::steady_clock;

  // The history beside the running executable.
  explicit AppState(RunProfile run_profile);
  // The history at `history_path`, for tests.
  AppState(std::string history_path, RunProfile run_profile);

  RunProfile profile;                   // the workload of every run, the leaderboard server
  SystemInfo sysinfo;                   // description of this machine
  BenchmarkEngine engine;               // runs, their image and their last result
  ResultHistory history;                // stored results, "history.json"
  HistorySaver history_saver{history};  // writes the history's file off the UI thread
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
  // Each finished run into the history, then to the leaderboard.
  ResultRecorder recorder{&history, &history_saver, &leaderboard};

  std::optional<ActiveRun> active_run;  // the run started last, until the driver finishes it
  PanelClicks clicks;                   // reported in the last frame, not yet performed

  // Whether the shown scores can be trusted: the machine's busy share while no run is in
  // progress, and the verdict on the run of each shown score (none before the first run of its
  // type).
  IdleLoadWatch idle_load;
  std::optional<RunQuality> single_quality;
  std::optional<RunQuality> multi_quality;
  // The last finished run rendered a wrong image, and was neither shown, saved nor submitted.
  bool image_mismatch = false;
  // Since when the window has been asked to close (it waits for a save in progress).
  std::optional<Clock::time_point> closing_since;

  // What the run driver read in this frame's step, for the panels drawn after it.
  bool frame_was_running = false;      // a run was active: run buttons disabled, Cancel shown
  bool frame_sampled_running = false;  // the running flag of the CPU graph's sample
  Clock::time_point frame_time;        // when the step ran
};

}  // namespace tarnwick
