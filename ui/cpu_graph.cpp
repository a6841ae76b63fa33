#include "app/app_state.h"
#include "ui/panels.h"

namespace tarnwick {

void draw_cpu_graph(AppState& app, ImFont* font) {}

}  // namespace tarnwick
