// A Dear ImGui context without a window or renderer: panels draw into it frame by frame, the
// tests drive the mouse and read back the vertices the frame produced.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <vector>

namespace tarnwick::test_support {

class HeadlessImGui {
 public:
  explicit HeadlessImGui(ImVec2 window_size) : window_size_(window_size) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 900);
    io.DeltaTime = 1.0f / 60;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~HeadlessImGui() { ImGui::DestroyContext(context_); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // One frame with `draw` inside a plain window at the top-left corner of the display.
  template <typename Draw>
  void frame(Draw draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(window_size_, ImGuiCond_Always);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    draw();
    ImGui::End();
    ImGui::Render();
  }

  // The first frames of new tables and tab bars, which lay themselves out before they draw.
  template <typename Draw>
  void settle(Draw draw) {
    for (int k = 0; k < 3; ++k) frame(draw);
  }

  // A left click at `at`: the mouse arrives, presses and releases, one frame each.
  template <typename Draw>
  void click(ImVec2 at, Draw draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }

  // Every vertex of the last frame drawn in exactly `colour`.
  static std::vector<ImVec2> vertices_of(ImU32 colour) {
    std::vector<ImVec2> found;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
      for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
        if (vertex.col == colour) found.push_back(vertex.pos);
      }
    }
    return found;
  }

  // Centres of the unrounded filled rectangles of the last frame in `colour`, top to bottom.
  static std::vector<ImVec2> rect_centres(ImU32 colour) {
    const std::vector<ImVec2> corners = vertices_of(colour);
    std::vector<ImVec2> centres;
    for (size_t k = 0; k + 3 < corners.size(); k += 4) {
      centres.emplace_back((corners[k].x + corners[k + 2].x) / 2,
                           (corners[k].y + corners[k + 2].y) / 2);
    }
    std::sort(centres.begin(), centres.end(),
              [](const ImVec2& a, const ImVec2& b) { return a.y < b.y; });
    return centres;
  }

 private:
  ImGuiContext* context_ = nullptr;
  ImVec2 window_size_;
};

}  // namespace tarnwick::test_support
