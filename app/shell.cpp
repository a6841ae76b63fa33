#include "app/shell.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_pacing.h"
#include "app/window_backend.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_profile.h"
#include "ui/theme.h"

namespace tarnwick {

namespace {

constexpr int kWindowWidth = 1600;  // physical pixels, not scaled by DPI
constexpr int kWindowHeight = 900;
constexpr const char* kWindowTitle = "Tarnwick v1.2 - CPU Benchmark";
constexpr float kClearColour[4] = {0.051f, 0.051f, 0.051f, 1.0f};

// One frame: pending resize, UI frame, main window, clear, draw, present.
void run_frame(WindowBackend& backend, AppState& app) {
  backend.begin_frame();
  ImGui::NewFrame();
  if (app.font_ui != nullptr) ImGui::PushFont(app.font_ui);
  draw_main_window(app);
  if (app.font_ui != nullptr) ImGui::PopFont();
  ImGui::Render();
  backend.render_and_present(kClearColour);
}

}  // namespace

int run_window() {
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
  if (!frame_pacing_enabled()) backend->set_pacing(false);

  std::optional<AppState> app;
  app.emplace(leaderboard_target());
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
  app->single_score = app->history.best_score("single");
  app->multi_score = app->history.best_score("multi");
  app->leaderboard.fetch("single");
  app->leaderboard.fetch("multi");

  bool first_frame = true;
  const bool rest_when_idle = idle_rest_enabled();
  auto last_active = std::chrono::steady_clock::now();
  for (;;) {
    // Input, a run or a pending request keeps the full frame rate; an idle window rests.
    const auto now = std::chrono::steady_clock::now();
    if (backend->take_input() || app->engine.running.load() ||
        app->leaderboard.pending_requests.load() > 0) {
      last_active = now;
    }
    const std::chrono::nanoseconds wait =
        rest_when_idle ? idle_wait(now - last_active) : std::chrono::nanoseconds{0};
    if (wait.count() > 0) {
      backend->wait_events(wait);
    } else {
      backend->poll_events();
    }
    if (backend->close_requested()) break;
    run_frame(*backend, *app);
    if (first_frame) {
      // A software rasteriser's threads exist once a frame has been drawn.
      if (renderer_yield_enabled()) backend->yield_renderer_threads();
      first_frame = false;
    }
  }

  app->leaderboard.shutdown();
  app->engine.cancel_requested.store(true);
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
