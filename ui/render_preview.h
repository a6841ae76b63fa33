// What the render preview decides: the box the image must fit, the drawn size and centring, and
// when the engine's image is uploaded. Sizes are pixels, not scaled by the DPI.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace tarnwick::ui {

// Packed draw-list colours (alpha, blue, green, red from the top byte down).
inline constexpr ImU32 kPlaceholderFill = 0xFF0A0A0A;
inline constexpr ImU32 kPlaceholderOutline = 0xFF202020;
inline constexpr ImU32 kPlaceholderText = 0xFF404040;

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

}  // namespace tarnwick::ui
