// The toolkit calls whose names or forms differ between Dear ImGui releases, in one place. The
// window is built against the 1.86 release that Debian ships.
#pragma once

#include <imgui.h>

namespace tarnwick::ui {

// A child window with a one-pixel border (later releases pass ImGuiChildFlags_Borders).
inline bool begin_bordered_child(const char* id, const ImVec2& size) {
  return ImGui::BeginChild(id, size, true);
}

// The colour of the selected tab (later releases call it ImGuiCol_TabSelected).
constexpr ImGuiCol kColTabSelected = ImGuiCol_TabActive;

}  // namespace tarnwick::ui
