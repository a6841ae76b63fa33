#include "app/shell.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_pacing.h"
#include "app/window_backend.h"
#include "common/run_type.h"
#include "common/version.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_driver.h"
#include "ui/theme.h"

namespace tarnwick {

namespace {

constexpr int kWindowWidth = 1600;  // physical pixels, not scaled by DPI
constexpr int kWindowHeight = 900;
constexpr const char* kWindowTitle = "Tarnwick v" TARNWICK_VERSION " - CPU Benchmark";
constexpr float kClearColour[4] = {0.051f, 0.051f, 0.051f, 1.0f};

// One frame: the run driver's step, pending resize, UI frame, main window, clear, draw, present.
void run_frame(WindowBackend& backend, AppState& app) {
  step_run_driver(app);
  backend.begin_frame();
  ImGui::NewFrame();
  if (app.font_ui != nullptr) ImGui::PushFont(app.font_ui);
  draw_main_window(app);
  if (app.font_ui != nullptr) ImGui::PopFont();
  ImGui::Render();
  backend.render_and_present(kClearColour);
}

// What the window shows that changes without input: the run and its progress line (the elapsed
// time in the text's tenths of a second) and the leaderboard's requests in flight.
struct ShownState {
  bool running = false;
  int32_t tiles_done = 0;
  int32_t tile_count = 0;
  int64_t elapsed_tenths = 0;
  int32_t pending_requests = 0;
  bool operator==(const ShownState&) const = default;
};

ShownState shown_state(const AppState& app) {
  const RunProgress progress = app.engine.progress();
  ShownState state;
  state.running = progress.running;
  state.tiles_done = progress.tiles_done;
  state.tile_count = progress.tile_count;
  if (state.running) state.elapsed_tenths = static_cast<int64_t>(progress.elapsed_seconds * 10);
  state.pending_requests = app.leaderboard.pending_requests();
  return state;
}

}  // namespace

int run_window(const RunProfile& profile) {
  // The toolkit's context and theme come first: the backend starts the toolkit's platform and
  // renderer backends as soon as its window and device exist.
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ui::apply_theme(ImGui::GetStyle());

  std::string error;
  std::unique_ptr<WindowBackend> backend =
      WindowBackend::create(kWindowWidth, kWindowHeight, kWindowTitle, error);
  if (backend == nullptr) {
    std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
    ImGui::DestroyContext();
    return 1;
  }
  if (!profile.frame_pacing) backend->set_pacing(false);

  std::optional<AppState> app;
  app.emplace(profile);
  app->gfx = backend.get();

  const float scale = backend->dpi() * (1.0f / 96.0f);
  const ui::Fonts fonts = ui::load_fonts(*ImGui::GetIO().Fonts, ui::find_font_files(), scale);
  app->font_ui = fonts.ui;
  app->font_mono = fonts.mono;
  app->font_score = fonts.score;
  app->font_title = fonts.title;
  ImGui::GetStyle().ScaleAllSizes(scale);
  app->dpi_scale = scale;

  app->sysinfo = probe_system_info();
  probe_gpu(app->sysinfo);
  app->history.load();
  app->single_score = app->history.best_score(kSingleRun);
  app->multi_score = app->history.best_score(kMultiRun);
  app->leaderboard.fetch(RunType::single);
  app->leaderboard.fetch(RunType::multi);

  bool first_frame = true;
  const bool rest_when_idle = profile.idle_rest;
  const bool software_renderer = backend->software_renderer() || profile.software_pacing;
  auto last_active = std::chrono::steady_clock::now();
  auto last_frame = last_active;
  bool input = false;  // since the last drawn frame
  ShownState shown;    // what the last drawn frame showed
  for (;;) {
    // Input, a run or a pending request keeps the window active and an idle window rests; a
    // software rasteriser draws a run only when there is something new to show (plan_frame).
    const auto now = std::chrono::steady_clock::now();
    const bool running = app->engine.running();
    if (input || running || app->leaderboard.pending_requests() > 0) last_active = now;
    FrameSituation situation;
    situation.software_renderer = software_renderer;
    situation.running = running;
    situation.input = input;
    situation.changed = shown_state(*app) != shown;
    situation.rest_when_idle = rest_when_idle;
    situation.since_last_frame = now - last_frame;
    situation.since_active = now - last_active;
    const FramePlan plan = plan_frame(situation);
    if (plan.wait.count() > 0) {
      backend->wait_events(plan.wait);
    } else {
      backend->poll_events();
    }
    // A save of the history still in progress is given its time: the window stays, and says why.
    if (backend->close_requested() && ready_to_close(*app)) break;
    if (backend->take_input()) {
      input = true;
      last_active = std::chrono::steady_clock::now();
    }
    if (!plan.draw) continue;
    last_frame = std::chrono::steady_clock::now();
    shown = shown_state(*app);
    input = false;
    run_frame(*backend, *app);
    if (profile.frame_drawn) profile.frame_drawn();
    if (first_frame) {
      // A software rasteriser's threads exist once a frame has been drawn.
      if (profile.renderer_yield) backend->yield_renderer_threads();
      first_frame = false;
    }
  }

  app->leaderboard.shutdown();
  app->engine.cancel();
  // The toolkit's backends, the preview texture and the device, then the window; the backends
  // need the toolkit's context, which goes right after them.
  app->gfx = nullptr;
  backend->shutdown();
  ImGui::DestroyContext();
  backend.reset();
  app.reset();  // joins the run thread once it has stopped taking tiles
  return 0;
}

}  // namespace tarnwick
