#include "app/shell.h"

#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/frame_pacing.h"
#include "app/graphics_context.h"
#include "app/profile.h"
#include "app/window.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick {

namespace {

constexpr int kWindowWidth = 1600;  // physical pixels, not scaled by DPI
constexpr int kWindowHeight = 900;
constexpr const char* kWindowTitle = "Tarnwick v1.2 - CPU Benchmark";

// One frame: pending resize, UI frame, main window, clear, draw, present.
void run_frame(Window& window, AppState& app, int& viewport_width, int& viewport_height) {
  if (window.resize_request.pending) {
    window.resize_request.pending = false;
    viewport_width = static_cast<int>(window.resize_request.width);
    viewport_height = static_cast<int>(window.resize_request.height);
  }

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  if (app.font_ui != nullptr) ImGui::PushFont(app.font_ui);
  draw_main_window(app);
  if (app.font_ui != nullptr) ImGui::PopFont();
  ImGui::Render();

  glViewport(0, 0, viewport_width, viewport_height);
  glClearColor(0.051f, 0.051f, 0.051f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  window.present();
}

}  // namespace

int run_window() {
  std::string error;
  std::unique_ptr<Window> window = Window::create(kWindowWidth, kWindowHeight, kWindowTitle, error);
  if (window == nullptr) {
    std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
    return 1;
  }
  if (!frame_pacing_enabled()) window->set_pacing(false);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ui::apply_theme(ImGui::GetStyle());
  ImGui_ImplGlfw_InitForOpenGL(window->handle(), true);
  ImGui_ImplOpenGL3_Init("#version 130");

  GraphicsContext gfx;
  std::optional<AppState> app;
  app.emplace(leaderboard_target());
  app->gfx = &gfx;

  const float scale = window->dpi() * (1.0f / 96.0f);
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

  int viewport_width = kWindowWidth;
  int viewport_height = kWindowHeight;
  window->framebuffer_size(viewport_width, viewport_height);
  bool first_frame = true;
  const bool rest_when_idle = idle_rest_enabled();
  auto last_active = std::chrono::steady_clock::now();
  for (;;) {
    // Input, a run or a pending request keeps the full frame rate; an idle window rests.
    const auto now = std::chrono::steady_clock::now();
    if (window->take_input() || app->engine.running.load() ||
        app->leaderboard.pending_requests.load() > 0) {
      last_active = now;
    }
    const std::chrono::nanoseconds wait =
        rest_when_idle ? idle_wait(now - last_active) : std::chrono::nanoseconds{0};
    if (wait.count() > 0) {
      window->wait_events(wait);
    } else {
      window->poll_events();
    }
    if (window->close_requested()) break;
    run_frame(*window, *app, viewport_width, viewport_height);
    if (first_frame) {
      // A software rasteriser's threads exist once a frame has been drawn.
      if (renderer_yield_enabled()) window->yield_renderer_threads();
      first_frame = false;
    }
  }

  app->leaderboard.shutdown();
  app->engine.cancel_requested.store(true);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  gfx.release();
  window.reset();
  app.reset();  // joins the run thread once it has stopped taking tiles
  return 0;
}

}  // namespace tarnwick
