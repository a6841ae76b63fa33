// The controls, score and preview panels drawn in real toolkit frames without a window: every
// colour, font and disabled block they open is closed again, whatever state they draw.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/test_profile.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_driver.h"

namespace tarnwick {
namespace {

class PanelFrames : public ::testing::Test {
 protected:
  PanelFrames() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 900);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    ImFontConfig bigger;
    bigger.SizePixels = 28;
    font = io.Fonts->AddFontDefault(&bigger);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    app.emplace(dir.file("history.json"), test_support::test_profile());
  }
  ~PanelFrames() override {
    app->leaderboard.shutdown();
    app.reset();
    ImGui::DestroyContext();
  }

  // The driver's step, then one frame with the panel calls inside a window, checking the stacks
  // after each.
  void draw_frame(const char* state) {
    step_run_driver(*app);
    ImGui::NewFrame();
    ImGui::Begin("##panels");
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const int fonts = g.FontStack.Size;
    const auto check = [&](const char* panel) {
      EXPECT_EQ(g.ColorStack.Size, 0) << panel << " in " << state;
      EXPECT_EQ(g.StyleVarStack.Size, 0) << panel << " in " << state;
      EXPECT_EQ(g.FontStack.Size, fonts) << panel << " in " << state;
      EXPECT_EQ(g.DisabledStackSize, 0) << panel << " in " << state;
    };
    draw_benchmark_controls(*app);
    check("controls");
    draw_score(*app, font);
    check("score");
    draw_score(*app, nullptr);
    check("score without its font");
    draw_render_preview(*app);
    check("preview");
    draw_progress(*app, font);
    check("progress");
    ImGui::End();
    ImGui::Render();
  }

  test_support::TempFolder dir;
  std::optional<AppState> app;
  ImFont* font = nullptr;
};

TEST_F(PanelFrames, EveryStateClosesWhatItOpens) {
  draw_frame("fresh start");

  // A run in progress: the buttons are disabled and Cancel shows.
  app->profile.workload.samples_per_pixel = 4000;  // still going while it is drawn
  click_single_core(*app);
  draw_frame("running");
  EXPECT_TRUE(app->frame_was_running);
  click_cancel(*app);
  ASSERT_TRUE(
      test_support::eventually([&] { return !app->engine.running(); }, std::chrono::seconds(60)));
  draw_frame("cancelled");
  EXPECT_TRUE(app->history.runs().empty());

  // A finished result: taken by the driver before the panels are drawn.
  app->profile.workload.samples_per_pixel = 2;
  app->profile.processors = 2u;
  click_multi_core(*app);
  ASSERT_TRUE(
      test_support::eventually([&] { return !app->engine.running(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(app->engine.has_result());
  draw_frame("result waiting");
  EXPECT_GT(app->multi_score, 0);
  EXPECT_FALSE(app->engine.has_result());
  ASSERT_EQ(app->history.runs().size(), 1u);
  EXPECT_EQ(app->history.runs()[0].threads, 2);
  ASSERT_TRUE(app->multi_quality) << "every taken result is judged";
  EXPECT_FALSE(app->single_quality);

  draw_frame("with a best score");

  RunQuality disturbed;
  disturbed.clean = false;
  disturbed.reasons = {{"other programs used 23 % of the CPU during the run", "other load 23 %"},
                       {"the processor throttled 41 times", "throttled 41 times"}};
  app->single_quality = disturbed;
  app->multi_quality = disturbed;
  draw_frame("two disturbed results");
}

}  // namespace
}  // namespace tarnwick
