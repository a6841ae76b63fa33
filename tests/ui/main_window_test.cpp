// The main window drawn in real toolkit frames without a display: where the header's separator
// and the three columns land, before, during and after a run.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/test_profile.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_driver.h"
#include "ui/theme.h"

namespace tarnwick {
namespace {

// Where the layout put things in the last frame.
struct Layout {
  float separator_y = FLT_MAX;  // the topmost separator: the header's
  float left_y = 0, centre_y = 0, right_y = 0;
  bool operator==(const Layout&) const = default;
};

class MainWindow : public ::testing::Test {
 protected:
  MainWindow() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 900);
    io.DeltaTime = 1.0f / 60.0f;
    ui::apply_theme(ImGui::GetStyle());
    io.Fonts->AddFontDefault();
    ImFontConfig title;
    title.SizePixels = 24;  // the header's face is taller than the body's
    title_font = io.Fonts->AddFontDefault(&title);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    // Samples enough that a run is still going while the test draws it.
    app.emplace(dir.file("history.json"), test_support::test_profile(4000));
    app->font_title = title_font;
  }
  ~MainWindow() override {
    app->leaderboard.shutdown();
    app.reset();
    ImGui::DestroyContext();
  }

  // A few frames, so that tables and tab bars have settled, then the layout of the last one.
  Layout draw() {
    for (int k = 0; k < 3; ++k) {
      step_run_driver(*app);
      ImGui::NewFrame();
      draw_main_window(*app);
      ImGui::Render();
    }
    Layout layout;
    const ImU32 separator = ImGui::GetColorU32(ImGuiCol_Separator);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
      for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
        if (vertex.col == separator)
          layout.separator_y = std::min(layout.separator_y, vertex.pos.y);
      }
    }
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      const std::string name = window->Name;
      if (name.find("##main/##left") == 0) layout.left_y = window->Pos.y;
      if (name.find("##main/##center") == 0) layout.centre_y = window->Pos.y;
      if (name.find("##main/##right") == 0) layout.right_y = window->Pos.y;
    }
    return layout;
  }

  test_support::TempFolder dir;
  std::optional<AppState> app;
  ImFont* title_font = nullptr;
};

TEST_F(MainWindow, HeaderSeparatorAndColumnsStayPutWhenARunStartsAndEnds) {
  const Layout idle = draw();
  // Under the header line, not across its words.
  const float header_bottom = ImGui::GetStyle().WindowPadding.y + title_font->FontSize;
  EXPECT_GE(idle.separator_y, header_bottom);
  EXPECT_GT(idle.left_y, idle.separator_y);
  EXPECT_EQ(idle.centre_y, idle.left_y);
  EXPECT_EQ(idle.right_y, idle.left_y);

  click_single_core(*app);
  const Layout running = draw();
  ASSERT_TRUE(app->frame_was_running);
  EXPECT_EQ(running, idle) << "separator " << running.separator_y << " against " << idle.separator_y
                           << ", columns " << running.left_y << " against " << idle.left_y;

  click_cancel(*app);
  ASSERT_TRUE(
      test_support::eventually([&] { return !app->engine.running(); }, std::chrono::seconds(60)));
  const Layout after = draw();
  EXPECT_EQ(after, idle) << "separator " << after.separator_y << " against " << idle.separator_y
                         << ", columns " << after.left_y << " against " << idle.left_y;
}

}  // namespace
}  // namespace tarnwick
