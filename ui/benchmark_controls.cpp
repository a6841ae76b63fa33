#include "app/app_state.h"
#include "ui/panels.h"

namespace tarnwick {

void draw_benchmark_controls(AppState& app) {}

}  // namespace tarnwick
