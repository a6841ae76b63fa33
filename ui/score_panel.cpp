#include "app/app_state.h"
#include "ui/panels.h"

namespace tarnwick {

void draw_score(AppState& app, ImFont* font) {}

}  // namespace tarnwick
