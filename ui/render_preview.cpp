// The top of the centre column: the image the engine is rendering, fitted and centred, or a
// placeholder before the first run. The run driver has brought the texture up to date before
// the frame: while a run is active with the rows of the tiles finished since the last frame,
// once more with the rest when it has ended; between runs the texture keeps that last image.
#include "ui/render_preview.h"

#include <algorithm>
#include <cmath>

#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/preview_graphics.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

PreviewBox preview_box(float available_width, float available_height) {
  return PreviewBox{available_width - 16, 0.65f * available_height - 40};
}

PreviewFit fit_preview(float available_width, const PreviewBox& box, uint32_t texture_width,
                       uint32_t texture_height) {
  if (texture_width == 0 || texture_height == 0) return PreviewFit{};
  const float aspect = static_cast<float>(texture_width) / static_cast<float>(texture_height);
  const float h = box.width / aspect;
  PreviewFit fit;
  fit.width = h > box.height ? aspect * box.height : box.width;
  fit.height = std::min(h, box.height);
  const float d = (available_width - fit.width) * 0.5f;
  fit.indent = d > 0 ? d : 0;
  return fit;
}

}  // namespace ui

void draw_render_preview(AppState& app) {
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const ui::PreviewBox box = ui::preview_box(available.x, available.y);

  ui::draw_panel_title("RENDER PREVIEW", ui::kAccent);

  const PreviewGraphics* gfx = app.gfx;

  if (gfx != nullptr && gfx->preview_texture() != 0) {
    const ui::PreviewFit fit =
        ui::fit_preview(available.x, box, gfx->preview_width(), gfx->preview_height());
    if (fit.indent > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + fit.indent);
    ImGui::Image(gfx->preview_texture(), ImVec2(fit.width, fit.height), ImVec2(0, 0), ImVec2(1, 1),
                 ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
    return;
  }

  // Before the first run: an empty frame with a hint in the middle.
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 p1(p0.x + box.width, p0.y + box.height);
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  draw_list->AddRectFilled(p0, p1, ui::kPlaceholderFill, 4);
  draw_list->AddRect(p0, p1, ui::kPlaceholderOutline, 4, 0, 1);
  const char* hint = "Start a benchmark to render";
  const ImVec2 hint_size = ImGui::CalcTextSize(hint);
  draw_list->AddText(ImVec2(p0.x + (box.width - std::ceil(hint_size.x)) * 0.5f,
                            p0.y + (box.height - hint_size.y) * 0.5f),
                     ui::kPlaceholderText, hint);
  ImGui::Dummy(ImVec2(box.width, box.height));
}

}  // namespace tarnwick
