// The program's icon as a Windows icon file (.ico), for the executable's icon resources.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick {

// An .ico file holding draw_icon's picture at each of `sizes` (1 to 256 pixels), in that order,
// each image an uncompressed 32-bit bitmap with its alpha channel and an all-clear mask.
std::vector<uint8_t> icon_file(const std::vector<int>& sizes);

}  // namespace tarnwick
