#include "app/app_state.h"
#include "ui/panels.h"

namespace tarnwick {

void draw_history(AppState& app) {}

}  // namespace tarnwick
