// The panels of the main window, drawn once per frame in the order draw_main_window calls them.
// Each takes the application state; those given a font draw part of their text with it, or with
// the current font when it is null.
#pragma once

#include <imgui.h>

namespace tarnwick {

struct AppState;

// The whole client area: header, three bordered columns and the right column's tabs.
void draw_main_window(AppState& app);

void draw_system_info(AppState& app, ImFont* font);
void draw_benchmark_controls(AppState& app);
void draw_score(AppState& app, ImFont* font);
void draw_render_preview(AppState& app);
void draw_progress(AppState& app, ImFont* font);
void draw_cpu_graph(AppState& app, ImFont* font);
void draw_history(AppState& app);
void draw_leaderboard(AppState& app);

}  // namespace tarnwick
