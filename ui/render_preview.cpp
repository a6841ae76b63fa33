#include "app/app_state.h"
#include "ui/panels.h"

namespace tarnwick {

void draw_render_preview(AppState& app) {}

void draw_progress(AppState& app, ImFont* font) {}

}  // namespace tarnwick
