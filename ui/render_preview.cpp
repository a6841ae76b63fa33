// The top of the centre column: the image the engine is rendering, fitted and centred, or a
// placeholder before the first run. While a run is active the whole image goes to the texture
// every frame, and once more when it has ended; between runs the texture keeps that last,
// complete image.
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

PreviewUpload decide_upload(bool have_graphics, bool running, bool texture_outdated,
                            bool have_texture, uint32_t texture_width, uint32_t texture_height,
                            size_t pixel_bytes, int32_t image_width, int32_t image_height) {
  if (!have_graphics || !have_texture || pixel_bytes == 0) return PreviewUpload::none;
  if (!running && !texture_outdated) return PreviewUpload::none;
  if (static_cast<int64_t>(texture_width) != image_width ||
      static_cast<int64_t>(texture_height) != image_height) {
    return PreviewUpload::recreate_and_upload;
  }
  return PreviewUpload::upload;
}

}  // namespace ui

void draw_render_preview(AppState& app) {
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const ui::PreviewBox box = ui::preview_box(available.x, available.y);

  ui::draw_panel_title("RENDER PREVIEW", ui::kAccent);

  PreviewGraphics* gfx = app.gfx;
  BenchmarkEngine& engine = app.engine;
  // Read before the copy: once the run is seen ended, every tile it finished is in the buffer.
  const bool running = engine.running.load();
  const bool have_texture = gfx != nullptr && gfx->preview_texture() != 0;
  const ui::PreviewUpload upload = ui::decide_upload(
      gfx != nullptr, running, gfx != nullptr && gfx->preview_outdated, have_texture,
      gfx != nullptr ? gfx->preview_width() : 0, gfx != nullptr ? gfx->preview_height() : 0,
      engine.pixels.size_bytes(), engine.width, engine.height);
  if (upload == ui::PreviewUpload::recreate_and_upload) {
    gfx->create_preview_texture(static_cast<uint32_t>(engine.width),
                                static_cast<uint32_t>(engine.height));
  }
  // A texture that could not be recreated is gone, and the copy is skipped.
  if (upload != ui::PreviewUpload::none && gfx->preview_texture() != 0) {
    gfx->upload_preview(engine.pixels, 0, static_cast<uint32_t>(engine.pixels.height()));
    gfx->preview_outdated = running;
  }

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
