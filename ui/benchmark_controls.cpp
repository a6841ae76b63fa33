// The "BENCHMARK" panel: the only place where runs start and stop and where a finished run's
// result is taken, recorded and submitted. It is drawn before the preview, the progress line and
// the CPU graph, so they never see a result waiting in the frame in which it is taken.
#include "ui/benchmark_controls.h"

#include <cstdio>
#include <thread>

#include "bench/tile_work.h"
#include "history/run_record.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/preview_graphics.h"
#include "ui/run_profile.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

ControlsStep decide_controls(bool was_running, bool result_ready, std::string_view result_type,
                             bool run_both_pending, bool run_both_multi_started) {
  ControlsStep step;
  step.run_both_pending = run_both_pending;
  step.run_both_multi_started = run_both_multi_started;
  // A result is never taken while the run was seen active, so it is taken in the first frame
  // that sees the run finished.
  if (was_running || !result_ready) return step;

  if (run_both_pending) {
    if (!run_both_multi_started) {
      step.target = ScoreTarget::single;
      step.run_both_multi_started = true;
      step.start_multi = true;
    } else {
      // The second run of the sequence, even when a one-thread machine typed it "single".
      step.target = ScoreTarget::multi;
      step.run_both_pending = false;
      step.run_both_multi_started = false;
    }
    return step;
  }

  step.target = is_single_run(result_type) ? ScoreTarget::single : ScoreTarget::multi;
  return step;
}

std::string multi_core_label(unsigned hardware_threads) {
  char label[64];
  std::snprintf(label, sizeof label, "  Multi-Core (%dT)  ", static_cast<int>(hardware_threads));
  return label;
}

int32_t multi_core_threads() {
  return multi_thread_count();
}

}  // namespace ui

void start_benchmark(AppState& app, int32_t threads) {
  const BenchmarkConfig config = run_config(threads);
  // The machine's load just before the click; none for a run started right after another.
  app.load_before_run = app.idle_load.busy_percent_now();
  // A fresh texture at every start, so the image fills again from empty.
  if (app.gfx != nullptr) {
    app.gfx->create_preview_texture(static_cast<uint32_t>(config.width),
                                    static_cast<uint32_t>(config.height));
    app.preview_rows.forget();
  }
  app.engine.start(config);
}

void record_result(AppState& app, int32_t& target, std::optional<RunQuality>& quality) {
  const RunResult result = take_result(app.engine);

  // Resolution and samples are the constants of every run, not read back from the engine.
  const BenchmarkConfig config = run_config(result.threads);
  target = result.score;
  quality = judge_run(result.recording, tile_work_for(config), app.load_before_run);

  RunRecord record = make_run_record(result.date, app.sysinfo.cpu_name, result.type, result.score,
                                     result.seconds, result.threads);
  record.resolution_w = config.width;
  record.resolution_h = config.height;
  record.samples = config.samples_per_pixel;

  app.history.append(record);  // a failed save keeps the record in memory for the next one
  app.leaderboard.submit(record.cpu, record.type, record.score, record.threads);
}

void take_finished_result(AppState& app, bool was_running) {
  // The result fields may be read only once the engine was seen idle with a result waiting.
  const bool ready = !was_running && app.engine.result_ready.load();
  const ui::ControlsStep step = ui::decide_controls(
      was_running, ready, ready ? std::string_view(app.engine.result_type) : std::string_view(),
      app.run_both_pending, app.run_both_multi_started);

  if (step.target == ui::ScoreTarget::single) {
    record_result(app, app.single_score, app.single_quality);
  }
  if (step.target == ui::ScoreTarget::multi) {
    record_result(app, app.multi_score, app.multi_quality);
  }
  app.run_both_pending = step.run_both_pending;
  app.run_both_multi_started = step.run_both_multi_started;

  if (step.start_multi) {
    const int32_t threads = ui::multi_core_threads();
    if (!app.engine.running.load()) start_benchmark(app, threads);
  }
}

void click_single_core(AppState& app) {
  if (!app.engine.running.load()) start_benchmark(app, 1);
}

void click_multi_core(AppState& app) {
  const int32_t threads = ui::multi_core_threads();
  if (!app.engine.running.load()) start_benchmark(app, threads);
}

void click_run_both(AppState& app) {
  // In the frame in which "Run Both" starts its multi-core run the buttons are still enabled; a
  // click then must not restart the sequence under the run in progress, or that run's multi-core
  // result would be shown as the single-core score.
  if (app.engine.running.load()) return;
  app.run_both_pending = true;
  app.run_both_multi_started = false;
  start_benchmark(app, 1);
}

void click_cancel(AppState& app) {
  app.engine.cancel_requested.exchange(true);
  app.run_both_pending = false;  // run_both_multi_started is reset by the next "Run Both"
}

void draw_benchmark_controls(AppState& app) {
  ImGui::Spacing();
  ui::draw_panel_title("BENCHMARK", ui::kOrange);
  ImGui::Spacing();

  const bool was_running = app.engine.running.load();
  take_finished_result(app, was_running);
  if (!app.engine.running.load()) app.idle_load.observe();

  ImGui::BeginDisabled(was_running);
  const float w = ImGui::GetContentRegionAvail().x;

  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.0f, 0.5f, 0.4f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.0f, 0.65f, 0.52f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.0f, 0.75f, 0.6f, 1.0f));
  if (ImGui::Button("  Single-Core  ", ImVec2(w, 35))) click_single_core(app);
  const std::string multi_label = ui::multi_core_label(std::thread::hardware_concurrency());
  if (ImGui::Button(multi_label.c_str(), ImVec2(w, 35))) click_multi_core(app);
  ImGui::PopStyleColor(3);

  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.6f, 0.25f, 0.1f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.75f, 0.32f, 0.12f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.9f, 0.4f, 0.15f, 1.0f));
  if (ImGui::Button("  Run Both  ", ImVec2(w, 35))) click_run_both(app);
  ImGui::PopStyleColor(3);
  ImGui::EndDisabled();

  if (was_running) {
    ImGui::Spacing();
    if (ImGui::Button("  Cancel  ", ImVec2(w, 30))) click_cancel(app);
  }
}

}  // namespace tarnwick
