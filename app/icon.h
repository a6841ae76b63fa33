// The program's icon, drawn in code so that every size comes from one picture: a dark rounded
// square holding a 3 x 3 grid of render tiles, five done in teal, one being rendered in orange,
// three still empty.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick {

// The icon as size x size RGBA8 pixels, row 0 at the top.
std::vector<uint8_t> draw_icon(int size);

}  // namespace tarnwick
