/*
 * Checks the theme at three levels: style sizes and colours, the loading of fonts with their
 * fallbacks, and the vertices that panel titles produce. The style and font tests need only a bare
 * ImGui context, which the fixture supplies. The accent and title tests use HeadlessImGui instead,
 * and the title test draws whole frames and finds each part by its vertex colour. That works only
 * while text, title and separator have different colours.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "tests/ui/headless_imgui.h"
#include "ui/imgui_compat.h"

namespace tarnwick::ui {
namespace {

// Each test gets its own context, so style changes in one cannot reach another.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = ImGui::CreateContext(); }
  void TearDown() override { ImGui::DestroyContext(context_); }
  ImGuiContext* context_ = nullptr;
};

TEST_F(ThemeTest, SizesScaleAndTruncateAndUnlistedColoursKeepTheDarkStyle) {
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);
  ImGuiStyle style;  // a new context's style is the dark one
  apply_theme(style);
  EXPECT_EQ(style.Colors[ImGuiCol_WindowBg].x, 0.051f);
  EXPECT_EQ(style.Colors[ImGuiCol_TabHovered].w, 0.8f);
  EXPECT_EQ(style.Colors[ImGuiCol_PlotHistogram].x, 1.0f);
  const ImVec4 selected_tab = style.Colors[kColTabSelected];
  const ImVec4 default_selected = dark.Colors[kColTabSelected];
  EXPECT_EQ(selected_tab.x, default_selected.x);
  EXPECT_EQ(selected_tab.y, default_selected.y);
  EXPECT_EQ(selected_tab.z, default_selected.z);

  // ScaleAllSizes changes a style in place and drops fractions, so each factor starts from its own
  // copy of the unscaled style. Scaling one copy twice would build up the truncation. At 1.25 a
  // padding of 12 becomes 15.
  ImGuiStyle at96 = style;
  at96.ScaleAllSizes(1.0f);
  EXPECT_EQ(at96.WindowPadding.x, 12);
  EXPECT_EQ(at96.ItemSpacing.x, 8);
  ImGuiStyle at120 = style;
  at120.ScaleAllSizes(1.25f);
  EXPECT_EQ(at120.WindowPadding.x, 15);
  EXPECT_EQ(at120.FramePadding.x, 10);
  EXPECT_EQ(at120.FramePadding.y, 6);  // 6.25 truncated
}

TEST_F(ThemeTest, FourFontsAtTheirSizesWithFallbacks) {
  const FontFiles found = find_font_files();
  // The table below reuses these paths, so a missing font stops the test here with a clear message
  // and not as a puzzling size mismatch later.
  ASSERT_FALSE(found.proportional.empty()) << "DejaVu Sans is not installed";
  ASSERT_FALSE(found.monospaced.empty()) << "DejaVu Sans Mono is not installed";

  struct Case {
    const char* name;
    FontFiles files;
    float scale;
    int atlas_fonts;
    bool ui_builtin, mono_builtin;
  };
  // A missing face costs one atlas font, because its larger size shares the built-in font: four
  // fonts with both faces, three with one, two with neither. Both an empty path and a path to no
  // file have to lead to the fallback.
  const Case cases[] = {
      {"both faces", found, 1.5f, 4, false, false},
      {"no proportional face", {"/nonexistent/sans.ttf", found.monospaced}, 1.0f, 3, true, false},
      {"no monospaced face", {found.proportional, ""}, 1.0f, 3, false, true},
      {"neither", {"", "/nonexistent/mono.ttf"}, 1.0f, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The atlas owns the fonts that load_fonts returns pointers to, so it has to outlive the
    // checks. A new one for each case also keeps the font count from adding up.
    ImFontAtlas atlas;
    const Fonts fonts = load_fonts(atlas, c.files, c.scale);
    ASSERT_TRUE(atlas.Build());
    EXPECT_EQ(atlas.Fonts.Size, c.atlas_fonts);
    ASSERT_NE(fonts.ui, nullptr);
    ASSERT_NE(fonts.mono, nullptr);
    EXPECT_EQ(atlas.Fonts[0], fonts.ui) << "the body font is the default font";
    // The built-in font keeps its own 13 pixels, unscaled.
    EXPECT_EQ(fonts.ui->FontSize, c.ui_builtin ? 13.0f : 16.0f * c.scale);
    // With both faces at scale 1.5 the sizes are 24 for the body, 22.5 for mono, 36 for the title
    // and 42 for the score.
    EXPECT_EQ(fonts.mono->FontSize, c.mono_builtin ? 13.0f : 15.0f * c.scale);
    if (c.ui_builtin) {
      EXPECT_EQ(fonts.title, fonts.ui);
    } else {
      EXPECT_EQ(fonts.title->FontSize, 24.0f * c.scale);
    }
    if (c.mono_builtin) {
      EXPECT_EQ(fonts.score, fonts.mono);
    } else {
      EXPECT_EQ(fonts.score->FontSize, 28.0f * c.scale);
    }
  }
}

// The lowest and highest y of the last frame's vertices in `colour`.
std::pair<float, float> vertical_extent(ImU32 colour) {
  const std::vector<ImVec2> vertices = test_support::HeadlessImGui::vertices_of(colour);
  // Without a matching vertex these start values come back unchanged, with top far below bottom,
  // so callers have to check that the colour was drawn at all.
  float top = 1e9f;
  float bottom = -1e9f;
  for (const ImVec2& v : vertices) {
    top = std::min(top, v.y);
    bottom = std::max(bottom, v.y);
  }
  return {top, bottom};
}

TEST(Accent, TheStyleAndPackedFormsGiveTheSamePixels) {
  test_support::HeadlessImGui imgui(ImVec2(100, 100));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(kAccent), kAccentPacked);
  EXPECT_EQ(kAccentPacked, IM_COL32(0, 212, 170, 255));
  // The argument replaces the alpha byte only; red, green and blue stay those of the accent.
  EXPECT_EQ(accent_packed(32), IM_COL32(0, 212, 170, 32));
  EXPECT_EQ(accent_packed(0), IM_COL32(0, 212, 170, 0));
}

TEST(PanelTitle, TextInItsColourThenASeparatorThenTheTextColourAgain) {
  test_support::HeadlessImGui imgui(ImVec2(400, 300));
  const ImU32 orange = ImGui::ColorConvertFloat4ToU32(kOrange);
  // A separator colour nothing else uses (the dark style shares it with the borders).
  ImGui::GetStyle().Colors[ImGuiCol_Separator] = ImVec4(0.2f, 0.4f, 0.6f, 1.0f);
  // Read after the override above, so it holds the new separator colour and can be told apart from
  // the borders.
  const ImU32 separator = ImGui::GetColorU32(ImGuiCol_Separator);
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  imgui.frame([] {
    draw_panel_title("RESULTS HISTORY", kOrange);
    ImGui::TextUnformatted("after the title");
  });
  const auto [title_top, title_bottom] = vertical_extent(orange);
  const auto [line_top, line_bottom] = vertical_extent(separator);
  const auto [after_top, after_bottom] = vertical_extent(text);
  // An undrawn title would give a bottom of -1e9 and pass the order checks below, so each part
  // must first be shown to have vertices.
  ASSERT_FALSE(test_support::HeadlessImGui::vertices_of(orange).empty());
  ASSERT_FALSE(test_support::HeadlessImGui::vertices_of(separator).empty());
  ASSERT_FALSE(test_support::HeadlessImGui::vertices_of(text).empty());
  // Y grows downwards, so a smaller bottom means that the title ends above the line.
  EXPECT_LT(title_bottom, line_top);
  EXPECT_LT(line_bottom, after_top);
  // A colour pushed for the title and not popped would still be on the stack here and tint
  // whatever is drawn next.
  EXPECT_EQ(ImGui::GetCurrentContext()->ColorStack.Size, 0);

  // The text alone leaves the line open for more: no separator.
  imgui.frame([] { draw_title_text("CPU UTILIZATION", kAccent); });
  EXPECT_FALSE(
      test_support::HeadlessImGui::vertices_of(ImGui::ColorConvertFloat4ToU32(kAccent)).empty());
  // The vertices are those of the latest frame, so the separator drawn in the first one does not
  // count here.
  EXPECT_TRUE(test_support::HeadlessImGui::vertices_of(separator).empty());
}

}  // namespace
}  // namespace tarnwick::ui
