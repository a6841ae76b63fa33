#include "ui/run_driver.h"

#include <ctime>

#include "ui/app_state.h"
#include "ui/preview_graphics.h"

namespace tarnwick {

namespace ui {

ControlsStep decide_controls(bool was_running, bool result_ready, RunType result_type,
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

  step.target = result_type == RunType::single ? ScoreTarget::single : ScoreTarget::multi;
  return step;
}

std::vector<RunNote> run_notes(bool image_mismatch,
                               std::optional<std::chrono::steady_clock::duration> save_waiting,
                               bool closing) {
  std::vector<RunNote> notes;
  if (image_mismatch) {
    notes.push_back(
        {"Image mismatch: not saved or submitted. This processor computed a different "
         "image (unstable overclock, heat or faulty memory).",
         true});
  }
  if (closing && save_waiting) {
    notes.push_back(
        {"Closing: the result is still being saved to history.json (up to 10 s).", false});
  } else if (save_waiting && *save_waiting >= kSaveOverdue) {
    notes.push_back(
        {"Not saved yet: history.json has been busy for over 10 s (another program "
         "holds it, or its folder is slow). Still trying; the result is kept.",
         true});
  } else if (save_waiting && *save_waiting >= kSaveNoticeDelay) {
    notes.push_back({"Saving the result: waiting for history.json...", false});
  }
  return notes;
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
  // The machine's load just before the click; none for a run started right after another.
  RunRequest request{app.profile.config_for(threads), app.profile.workload_kind,
                     app.idle_load.busy_percent_now()};
  // A fresh texture at every start, so the image fills again from empty.
  if (app.gfx != nullptr) {
    app.gfx->create_preview_texture(static_cast<uint32_t>(request.config.width),
                                    static_cast<uint32_t>(request.config.height));
    app.preview_rows.forget();
  }
  app.image_mismatch = false;
  app.active_run = start_run(app.engine, std::move(request), app.profile.environment);
}

// Shows a finished run's score in `target` and the verdict on it in `quality`, and hands it to
// the recorder, which adds it to the history at once and saves and submits it. A run whose image
// is wrong is no result: it is neither shown nor recorded, and a note says so.
void take_run(AppState& app, const FinishedRun& run, int32_t& target,
              std::optional<RunQuality>& quality) {
  if (run.image_wrong()) {
    app.image_mismatch = true;
    return;
  }
  target = run.result.score;
  quality = run.quality;
  app.recorder.record(run, app.sysinfo.cpu_name, app.frame_time);
}

// Finishes the run if the engine was seen idle after it, takes its result if it has one, and
// drives "Run Both".
void take_finished_run(AppState& app, bool was_running) {
  std::optional<FinishedRun> finished;
  if (!was_running && app.active_run) {
    finished = finish_run(app.engine, std::move(*app.active_run));
    app.active_run.reset();
  }
  const ui::ControlsStep step = ui::decide_controls(
      was_running, finished.has_value(), finished ? finished->result.type() : RunType::single,
      app.run_both_pending, app.run_both_multi_started);

  if (step.target == ui::ScoreTarget::single) {
    take_run(app, *finished, app.single_score, app.single_quality);
  }
  if (step.target == ui::ScoreTarget::multi) {
    take_run(app, *finished, app.multi_score, app.multi_quality);
  }
  app.run_both_pending = step.run_both_pending;
  app.run_both_multi_started = step.run_both_multi_started;

  if (step.start_multi) {
    const int32_t threads = app.profile.multi_core_run_threads();
    if (!app.engine.running()) start_benchmark(app, threads);
  }
}

// The clicks the panels reported while the last frame was drawn.
void perform_clicks(AppState& app) {
  const PanelClicks clicks = app.clicks;
  app.clicks = {};
  if (clicks.delete_run && app.history.delete_run(*clicks.delete_run)) {
    app.history_saver.save(app.frame_time);
  }
  if (clicks.refresh) {
    app.leaderboard.fetch(RunType::single);
    app.leaderboard.fetch(RunType::multi);
  }
}

}  // namespace

void step_run_driver(AppState& app) {
  app.frame_time = AppState::Clock::now();
  perform_clicks(app);
  app.history_saver.step(app.frame_time);
  // Read once: the run buttons of this frame are drawn disabled, and Cancel shown, by it; a run
  // that "Run Both" starts below leaves this frame's buttons enabled.
  app.frame_was_running = app.engine.running();
  take_finished_run(app, app.frame_was_running);
  app.recorder.step(app.frame_time);
  if (!app.engine.running()) app.idle_load.observe();

  // Read before the copy: once the run is seen ended, every tile it finished is in the buffer.
  ui::update_preview(app.gfx, app.preview_rows, app.engine.running(), app.engine.pixels(),
                     app.engine.finished_rows());

  // The graph draws with the flag its sample was taken with.
  app.frame_sampled_running = app.engine.running();
  app.cpu_monitor.sample_cpu(app.frame_sampled_running);
}

bool ready_to_close(AppState& app) {
  const AppState::Clock::time_point now = AppState::Clock::now();
  if (!app.closing_since) {
    app.closing_since = now;
    app.recorder.submit_waiting();
  }
  app.history_saver.step(now);
  if (!app.history_saver.busy()) return true;
  if (now - *app.closing_since < ui::kCloseSaveWait) return false;
  app.history_saver.abandon();
  // What the abandoned save would have stored, a new file beside the history keeps.
  if (app.history.has_unsaved()) app.history.write_unsaved_aside(std::time(nullptr));
  return true;
}

void click_single_core(AppState& app) {
  if (!app.engine.running()) start_benchmark(app, 1);
}

void click_multi_core(AppState& app) {
  const int32_t threads = app.profile.multi_core_run_threads();
  if (!app.engine.running()) start_benchmark(app, threads);
}

void click_run_both(AppState& app) {
  // In the frame in which "Run Both" starts its multi-core run the buttons are still enabled; a
  // click then must not restart the sequence under the run in progress, or that run's multi-core
  // result would be shown as the single-core score.
  if (app.engine.running()) return;
  app.run_both_pending = true;
  app.run_both_multi_started = false;
  start_benchmark(app, 1);
}

void click_cancel(AppState& app) {
  app.engine.cancel();
  app.run_both_pending = false;  // run_both_multi_started is reset by the next "Run Both"
}

}  // namespace tarnwick
