// The top of the centre column: the image the engine is rendering, fitted and centred, or a
// placeholder before the first run; under it the progress text and bar. While a run is active
// the whole image goes to the texture every frame, and once more when it has ended; between
// runs the texture keeps that last, complete image.
#include "ui/render_preview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

ProgressView progress_view(bool running, int32_t tiles_done, int32_t tile_count,
                           int64_t start_time_ns, int64_t end_time_ns, int64_t now_ns) {
  ProgressView view;
  view.fraction =
      tile_count != 0 ? static_cast<float>(tiles_done) / static_cast<float>(tile_count) : 0.0f;
  if (running) {
    view.elapsed = static_cast<double>(now_ns - start_time_ns) * 1e-9;
  } else if (end_time_ns > start_time_ns) {
    view.elapsed = static_cast<double>(end_time_ns - start_time_ns) * 1e-9;
  }
  view.show_text = running || view.fraction > 0;
  if (view.show_text) {
    const float percent = view.fraction * 100.0f;
    char text[128];
    std::snprintf(text, sizeof text, "%d / %d tiles  |  %.1f%%  |  %.1fs", tiles_done, tile_count,
                  percent, view.elapsed);
    view.text = text;
  }
  return view;
}

ProgressBar progress_bar(ImVec2 p0, float available, float fraction, bool running, double time) {
  ProgressBar bar;
  const float width = available - 8;
  bar.min = p0;
  bar.max = ImVec2(p0.x + width, p0.y + 20);
  if (!(fraction > 0)) return bar;

  const float f = width * fraction;
  bar.fill = true;
  bar.fill_max = ImVec2(p0.x + f, p0.y + 20);
  bar.fill_colour = running ? kBarFillRunning : kBarFillIdle;
  if (!running) return bar;

  const double sweep = time * 2;
  const double t = sweep - std::floor(sweep);  // one sweep every half second
  const float x0 = p0.x + static_cast<float>(t) * f;
  const float x1 = std::min(x0 + 40, p0.x + f);
  const int alpha = static_cast<int>(40 - std::abs(t - 0.5) * 80);
  bar.highlight = true;
  bar.highlight_min = ImVec2(x0, p0.y);
  bar.highlight_max = ImVec2(x1, p0.y + 20);
  bar.highlight_colour = (static_cast<ImU32>(alpha) << 24) | 0x00FFFFFFu;
  return bar;
}

}  // namespace ui

void draw_render_preview(AppState& app) {
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const ui::PreviewBox box = ui::preview_box(available.x, available.y);

  ImGui::PushStyleColor(ImGuiCol_Text, ui::kAccent);
  ImGui::TextUnformatted("RENDER PREVIEW");
  ImGui::PopStyleColor();
  ImGui::Separator();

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

void draw_progress(AppState& app, ImFont* font) {
  ImGui::Spacing();
  ImGui::Spacing();

  BenchmarkEngine& engine = app.engine;
  const bool running = engine.running.load();
  const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
  const ui::ProgressView view =
      ui::progress_view(running, engine.tiles_done.load(), engine.tile_count.load(),
                        engine.start_time_ns.load(), engine.end_time_ns.load(), now_ns);

  if (view.show_text) {
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextColored(ImVec4(0.7f, 0.7f, 0.7f, 1.0f), "%s", view.text.c_str());
    if (font != nullptr) ImGui::PopFont();
  }

  const ui::ProgressBar bar =
      ui::progress_bar(ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail().x, view.fraction,
                       running, ImGui::GetTime());
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  draw_list->AddRectFilled(bar.min, bar.max, ui::kBarBackground, ui::kBarRounding);
  if (bar.fill) draw_list->AddRectFilled(bar.min, bar.fill_max, bar.fill_colour, ui::kBarRounding);
  if (bar.highlight) {
    draw_list->AddRectFilled(bar.highlight_min, bar.highlight_max, bar.highlight_colour,
                             ui::kBarRounding);
  }
  draw_list->AddRect(bar.min, bar.max, ui::kBarOutline, ui::kBarRounding, 0, 1);
  ImGui::Dummy(ImVec2(bar.max.x - bar.min.x, bar.max.y - bar.min.y));
}

}  // namespace tarnwick
