#include "app/app_state.h"
#include "ui/panels.h"

namespace tarnwick {

void draw_system_info(AppState& app, ImFont* font) {}

}  // namespace tarnwick
