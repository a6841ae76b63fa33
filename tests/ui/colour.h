// Colours as arrays, so that tests compare and print them whole.
#pragma once

#include <imgui.h>

#include <array>

namespace tarnwick::test_support {

inline std::array<float, 4> rgba(const ImVec4& c) {
  return {c.x, c.y, c.z, c.w};
}

}  // namespace tarnwick::test_support
