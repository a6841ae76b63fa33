// What the "BENCHMARK" panel decides each frame: whether a finished run's result is taken and
// which shown score receives it, whether "Run Both" goes on to its multi-core run, and what the
// buttons do. The drawing in benchmark_controls.cpp only calls these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct AppState;
struct RunQuality;

namespace ui {

// The shown score that receives a result.
enum class ScoreTarget { none, single, multi };

// One frame's result handling, decided from the flags read before the buttons are drawn.
struct ControlsStep {
  ScoreTarget target = ScoreTarget::none;  // where the waiting result goes; none: not taken
  bool start_multi = false;                // start the multi-core run of "Run Both"
  bool run_both_pending = false;           // the "Run Both" flags after this frame's step
  bool run_both_multi_started = false;
};

// A result is taken only when the engine was seen idle. Inside "Run Both" the first result goes
// to the single-core score and starts the multi-core run, the second goes to the multi-core
// score whatever its type; outside it a result goes by its type ("single" exactly, else multi).
ControlsStep decide_controls(bool was_running, bool result_ready, std::string_view result_type,
                             bool run_both_pending, bool run_both_multi_started);

// "  Multi-Core (%dT)  " with the hardware thread count as the platform reports it (0 when it
// cannot tell).
std::string multi_core_label(unsigned hardware_threads);

// Worker threads of a multi-core run: the hardware thread count, at least 1.
int32_t multi_core_threads();

}  // namespace ui

// Recreates the preview texture at the run's image size and starts a run with `threads`
// workers. The caller has checked that no run is in progress.
void start_benchmark(AppState& app, int32_t threads);

// Takes the engine's finished result: stores its score into `target` and the verdict on its run
// into `quality`, clears result_ready, appends its record to the history (which rewrites the
// file) and submits it to the leaderboard.
void record_result(AppState& app, int32_t& target, std::optional<RunQuality>& quality);

// Steps of a frame before the buttons: takes a finished result, if any, and drives "Run Both".
// `was_running` is the engine's running flag as read once at the start of the panel.
void take_finished_result(AppState& app, bool was_running);

// What the four buttons do when clicked. Run buttons start nothing while the engine runs.
void click_single_core(AppState& app);
void click_multi_core(AppState& app);
void click_run_both(AppState& app);
void click_cancel(AppState& app);

}  // namespace tarnwick
