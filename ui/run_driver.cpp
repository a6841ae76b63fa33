#include "ui/run_driver.h"

#include "bench/tile_work.h"
#include "history/result_record.h"
#include "ui/app_state.h"
#include "ui/preview_graphics.h"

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

PreviewUpload decide_upload(bool have_graphics, bool running, bool texture_outdated,
                            bool have_texture, uint32_t texture_width, uint32_t texture_height,
                            size_t pixel_bytes, int32_t image_width, int32_t image_height) {
  if (!have_graphics || !have_texture || pixel_bytes == 0) return PreviewUpload::none;
  if (!running && !texture_outdated) return PreviewUpload::none;
  if (static_cast<int64_t>(texture_width) != image_width ||
      static_cast<int64_t>(texture_height) != image_height) {
    return PreviewUpload::recreate_and_upload;
  }
  return PreviewUpload::upload;
}

void update_preview(PreviewGraphics* gfx, FinishedRowsReader& taken, bool running,
                    const PixelBuffer& pixels, const FinishedRows& finished) {
  if (gfx == nullptr) return;
  const int32_t width = pixels.width(), height = pixels.height();
  const PreviewUpload upload = decide_upload(
      true, running, gfx->preview_outdated, gfx->preview_texture() != 0, gfx->preview_width(),
      gfx->preview_height(), pixels.size_bytes(), width, height);
  if (upload == PreviewUpload::recreate_and_upload) {
    gfx->create_preview_texture(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    taken.forget();  // an empty texture: every finished row goes in again
  }
  // A texture that could not be recreated is gone, and the copy is skipped.
  if (upload == PreviewUpload::none || gfx->preview_texture() == 0) return;
  for (const RowSpan& rows : taken.take(finished)) {
    gfx->upload_preview(pixels, static_cast<uint32_t>(rows.first_row),
                        static_cast<uint32_t>(rows.row_count));
  }
  gfx->preview_outdated = running;
}

}  // namespace ui

namespace {

// Recreates the preview texture at the run's image size and starts a run with `threads`
// workers. The caller has checked that no run is in progress.
void start_benchmark(AppState& app, int32_t threads) {
  const BenchmarkConfig config = app.profile.config_for(threads);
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

// Takes the engine's finished result: stores its score into `target` and the verdict on its run
// into `quality`, appends its record to the history (which rewrites the file) and submits it.
void record_result(AppState& app, int32_t& target, std::optional<RunQuality>& quality) {
  const RunResult result = take_result(app.engine);
  target = result.score;
  quality = judge_run(result.recording, tile_work_for(result.config), app.load_before_run);
  const RunRecord record = record_of_result(result, app.sysinfo.cpu_name);
  app.history.append(record);  // a failed save keeps the record in memory for the next one
  app.leaderboard.submit(record.cpu, record.type, record.score, record.threads);
}

// Takes a finished result, if the run was seen finished, and drives "Run Both".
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
    const int32_t threads = app.profile.multi_core_run_threads();
    if (!app.engine.running.load()) start_benchmark(app, threads);
  }
}

}  // namespace

void step_run_driver(AppState& app) {
  // Read once: the run buttons of this frame are drawn disabled, and Cancel shown, by it; a run
  // that "Run Both" starts below leaves this frame's buttons enabled.
  app.frame_was_running = app.engine.running.load();
  take_finished_result(app, app.frame_was_running);
  if (!app.engine.running.load()) app.idle_load.observe();

  // Read before the copy: once the run is seen ended, every tile it finished is in the buffer.
  ui::update_preview(app.gfx, app.preview_rows, app.engine.running.load(), app.engine.pixels,
                     app.engine.finished_rows);

  // The graph draws with the flag its sample was taken with.
  app.frame_sampled_running = app.engine.running.load();
  app.cpu_monitor.sample_cpu(app.frame_sampled_running);
}

void click_single_core(AppState& app) {
  if (!app.engine.running.load()) start_benchmark(app, 1);
}

void click_multi_core(AppState& app) {
  const int32_t threads = app.profile.multi_core_run_threads();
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

}  // namespace tarnwick
