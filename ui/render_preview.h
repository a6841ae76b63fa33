// What the render preview decides: the box the image must fit, and the drawn size and centring.
// Sizes are pixels, not scaled by the DPI. The run driver keeps the texture up to date.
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

}  // namespace tarnwick::ui
