/*
 * Gives the window its look: it fills a style with sizes and colours, loads the fonts into an
 * atlas and draws titles in the shared manner. The style and font functions work only on the
 * objects passed to them, while the title functions draw into the current window and so need a
 * frame in progress. Fonts take the display scale as an argument; the style sizes do not, so a
 * caller that wants them scaled must do so after apply_theme.
 */
#include "ui/theme.h"

#include <cstdio>

namespace tarnwick::ui {

// The text is drawn unformatted, so a percent sign in a title appears as it is. The colour is
// popped again at once, and what follows keeps its own.
void draw_title_text(const char* title, const ImVec4& colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(title);
  ImGui::PopStyleColor();
}

void draw_panel_title(const char* title, const ImVec4& colour) {
  draw_title_text(title, colour);
  ImGui::Separator();
}

// Every value is assigned outright and none is derived from the old one, so a repeated call gives
// the same result but also undoes any scaling applied to these sizes in between.
void apply_theme(ImGuiStyle& style) {
  style.WindowPadding = ImVec2(12, 12);
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.ChildRounding = 4;
  style.ChildBorderSize = 1;
  style.PopupRounding = 4;
  style.PopupBorderSize = 1;
  style.FramePadding = ImVec2(8, 5);
  style.FrameRounding = 4;
  style.FrameBorderSize = 0;
  style.ItemSpacing = ImVec2(8, 6);
  style.ItemInnerSpacing = ImVec2(6, 4);
  style.ScrollbarSize = 12;
  style.ScrollbarRounding = 4;
  style.GrabMinSize = 10;
  style.GrabRounding = 4;
  style.TabRounding = 4;

  ImVec4* c = style.Colors;
  const ImVec4 accent = kAccent;
  c[ImGuiCol_Text] = ImVec4(0.9f, 0.9f, 0.9f, 1);
  c[ImGuiCol_TextDisabled] = ImVec4(0.5f, 0.5f, 0.5f, 1);
  c[ImGuiCol_WindowBg] = ImVec4(0.051f, 0.051f, 0.051f, 1);
  c[ImGuiCol_ChildBg] = ImVec4(0.078f, 0.078f, 0.078f, 1);
  c[ImGuiCol_PopupBg] = ImVec4(0.102f, 0.102f, 0.102f, 1);
  c[ImGuiCol_Border] = ImVec4(0.15f, 0.15f, 0.15f, 1);
  // Zero alpha means that borders cast no shadow.
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = ImVec4(0.12f, 0.12f, 0.12f, 1);
  c[ImGuiCol_FrameBgHovered] = ImVec4(0.16f, 0.16f, 0.16f, 1);
  c[ImGuiCol_FrameBgActive] = ImVec4(0.2f, 0.2f, 0.2f, 1);
  c[ImGuiCol_TitleBg] = ImVec4(0.051f, 0.051f, 0.051f, 1);
  c[ImGuiCol_TitleBgActive] = ImVec4(0.08f, 0.08f, 0.08f, 1);
  c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.051f, 0.051f, 0.051f, 1);
  c[ImGuiCol_MenuBarBg] = ImVec4(0.102f, 0.102f, 0.102f, 1);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0.051f, 0.051f, 0.051f, 1);
  c[ImGuiCol_ScrollbarGrab] = ImVec4(0.2f, 0.2f, 0.2f, 1);
  c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.3f, 0.3f, 0.3f, 1);
  c[ImGuiCol_ScrollbarGrabActive] = ImVec4(0.4f, 0.4f, 0.4f, 1);
  c[ImGuiCol_CheckMark] = accent;
  c[ImGuiCol_SliderGrab] = accent;
  c[ImGuiCol_SliderGrabActive] = accent;
  c[ImGuiCol_Button] = ImVec4(0.15f, 0.15f, 0.15f, 1);
  // The hover and pressed shades are darker forms of the accent: 0.6 to 0.48 keeps nearly its
  // ratio of green to blue, 0.831 to 0.667. Change them together with kAccent.
  c[ImGuiCol_ButtonHovered] = ImVec4(0, 0.6f, 0.48f, 1);
  c[ImGuiCol_ButtonActive] = ImVec4(0, 0.75f, 0.6f, 1);
  c[ImGuiCol_Header] = ImVec4(0.15f, 0.15f, 0.15f, 1);
  // Half opacity lets the background through: over a child window's 0.078 the green comes out at
  // about 0.29.
  c[ImGuiCol_HeaderHovered] = ImVec4(0, 0.5f, 0.4f, 0.5f);
  c[ImGuiCol_HeaderActive] = ImVec4(0, 0.6f, 0.48f, 1);
  c[ImGuiCol_Separator] = ImVec4(0.15f, 0.15f, 0.15f, 1);
  c[ImGuiCol_SeparatorHovered] = accent;
  c[ImGuiCol_SeparatorActive] = accent;
  c[ImGuiCol_ResizeGrip] = ImVec4(0.15f, 0.15f, 0.15f, 1);
  c[ImGuiCol_ResizeGripHovered] = accent;
  c[ImGuiCol_ResizeGripActive] = accent;
  c[ImGuiCol_TabHovered] = ImVec4(0, 0.6f, 0.48f, 0.8f);
  c[ImGuiCol_Tab] = ImVec4(0.12f, 0.12f, 0.12f, 1);
  c[ImGuiCol_PlotLines] = accent;
  c[ImGuiCol_PlotHistogram] = kOrange;
  c[ImGuiCol_PlotHistogramHovered] = accent;
  c[ImGuiCol_TableHeaderBg] = ImVec4(0.12f, 0.12f, 0.12f, 1);
  c[ImGuiCol_TableBorderStrong] = ImVec4(0.15f, 0.15f, 0.15f, 1);
  c[ImGuiCol_TableBorderLight] = ImVec4(0.12f, 0.12f, 0.12f, 1);
  // Ordinary rows are transparent and show the window behind them; only the alternate rows are
  // painted, slightly darker than a child window.
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = ImVec4(0.05f, 0.05f, 0.05f, 1);
}

namespace {

// Opening the file, rather than asking whether it exists, also rules out one this process has no
// permission to read.
bool readable(const std::string& path) {
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

// The order of loading matters: the toolkit uses the first font in an atlas as its default, so the
// body font goes in first. The atlas owns the fonts, and the returned pointers hold only as long
// as it keeps them.
Fonts load_fonts(ImFontAtlas& atlas, const FontFiles& files, float scale) {
  // The toolkit's loader gives up with an assertion on a missing file, so only readable files
  // are handed to it.
  auto load = [&](const std::string& path, float pixels) -> ImFont* {
    if (!readable(path)) return nullptr;
    // The size is fixed when the font is added, so a scale of 1.5 turns the 16-pixel body font
    // into a 24-pixel one.
    return atlas.AddFontFromFileTTF(path.c_str(), pixels * scale);
  };
  Fonts fonts;
  fonts.ui = load(files.proportional, 16.0f);
  if (fonts.ui == nullptr) fonts.ui = atlas.AddFontDefault();
  fonts.mono = load(files.monospaced, 15.0f);
  if (fonts.mono == nullptr) fonts.mono = atlas.AddFontDefault();
  fonts.score = load(files.monospaced, 28.0f);
  // This relies on `mono` having been settled above. With neither file readable, `ui` and `mono`
  // are built-in fonts and the two larger ones share them, so no member is left null by a missing
  // file.
  if (fonts.score == nullptr) fonts.score = fonts.mono;
  fonts.title = load(files.proportional, 24.0f);
  if (fonts.title == nullptr) fonts.title = fonts.ui;
  return fonts;
}

}  // namespace tarnwick::ui
