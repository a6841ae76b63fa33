// The controls, score and preview panels drawn in real toolkit frames without a window: every
// colour, font and disabled block they open is closed again, whatever state they draw.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/nowhere_endpoint.h"
#include "tests/support/temp_folder.h"
#include "ui/app_state.h"
#include "ui/panels.h"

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

    app.emplace(dir.file("history.json"), test_support::nowhere_endpoint());
  }
  ~PanelFrames() override {
    app->leaderboard.shutdown();
    app.reset();
    ImGui::DestroyContext();
  }

  // One frame with the four panel calls inside a window, checking the stacks after each.
  void draw_frame(const char* state) {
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
  app->engine.running = true;
  app->engine.tile_count = 24;
  app->engine.tiles_done = 7;
  draw_frame("running");
  app->engine.running = false;

  // A finished result: taken by the controls in the frame before the progress line is drawn.
  app->engine.result_type = "multi";
  app->engine.result_score = 4321;
  app->engine.result_seconds = 27.0;
  app->engine.result_threads = 2;
  app->engine.result_date = "2026-12-14T10:33:57";
  app->engine.result_ready = true;
  draw_frame("result waiting");
  EXPECT_EQ(app->multi_score, 4321);
  EXPECT_FALSE(app->engine.result_ready.load());
  ASSERT_EQ(app->history.runs().size(), 1u);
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
