// What the render preview and the progress line under it decide: the box the image must fit,
// the drawn size and centring, when the engine's image is uploaded, the progress text and the
// geometry and colours of the progress bar. Sizes are pixels, not scaled by the DPI.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

namespace tarnwick::ui {

// Packed draw-list colours (alpha, blue, green, red from the top byte down).
inline constexpr ImU32 kPlaceholderFill = 0xFF0A0A0A;
inline constexpr ImU32 kPlaceholderOutline = 0xFF202020;
inline constexpr ImU32 kPlaceholderText = 0xFF404040;
inline constexpr ImU32 kBarBackground = 0xFF151515;
inline constexpr ImU32 kBarFillRunning = 0xFFAAD400;  // the teal accent
inline constexpr ImU32 kBarFillIdle = 0xFF80A000;     // a darker teal once the run has ended
inline constexpr ImU32 kBarOutline = 0xFF303030;
inline constexpr float kBarRounding = 4;

// The box that the preview image (or the placeholder) must fit, for an available region of
// aw x ah taken before the panel draws anything: aw − 16 wide, 0.65 ah − 40 high.
struct PreviewBox {
  float width = 0;
  float height = 0;
};
PreviewBox preview_box(float available_width, float available_height);

// The image as drawn: fitted into the box at the texture's aspect ratio, moved right by
// `indent` to centre it in the available width.
struct PreviewFit {
  float width = 0;
  float height = 0;
  float indent = 0;  // 0 when the image is as wide as the region or wider
};
// A texture without area draws as nothing.
PreviewFit fit_preview(float available_width, const PreviewBox& box, uint32_t texture_width,
                       uint32_t texture_height);

// What the preview does with the engine's image this frame: every frame of a run, and once
// more when the run has ended (`texture_outdated`: uploaded during a run or newly created), so
// that the image left on screen holds the tiles finished after the last upload of the run.
enum class PreviewUpload {
  none,                // no graphics, no texture yet, no pixels, or an idle up-to-date texture
  upload,              // copy the whole image into the texture
  recreate_and_upload  // the texture's size differs from the image: recreate it first
};
PreviewUpload decide_upload(bool have_graphics, bool running, bool texture_outdated,
                            bool have_texture, uint32_t texture_width, uint32_t texture_height,
                            size_t pixel_bytes, int32_t image_width, int32_t image_height);

// The progress line of a frame.
struct ProgressView {
  float fraction = 0;      // tiles done / tile count; 0 before any tile list
  double elapsed = 0;      // seconds shown
  bool show_text = false;  // only during a run or once some progress exists
  std::string text;        // "%d / %d tiles  |  %.1f%%  |  %.1fs"
};
// Elapsed time runs from the start stamp while the run is active and is the run's own time
// (from its start to its end stamp) once it has ended, finished or cancelled; 0 before the
// first run.
ProgressView progress_view(bool running, int32_t tiles_done, int32_t tile_count,
                           int64_t start_time_ns, int64_t end_time_ns, int64_t now_ns);

// The progress bar at p0 for an available width `available`: a 20-pixel high bar 8 pixels
// narrower than the line, its fill, and during a run a highlight sweeping the fill twice a
// second.
struct ProgressBar {
  ImVec2 min, max;  // the background and the outline
  bool fill = false;
  ImVec2 fill_max;  // the fill runs from min to fill_max
  ImU32 fill_colour = 0;
  bool highlight = false;
  ImVec2 highlight_min, highlight_max;
  ImU32 highlight_colour = 0;  // white with an alpha of 0 at the ends of a sweep, 40 mid-way
};
ProgressBar progress_bar(ImVec2 p0, float available, float fraction, bool running, double time);

}  // namespace tarnwick::ui
