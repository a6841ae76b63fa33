// The one look of the window: style sizes and colours, the four fonts and the colour vocabulary
// the panels share.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarnwick::ui {

// Shared colours.
inline const ImVec4 kOrange{1.0f, 0.42f, 0.208f, 1.0f};  // "BENCHMARK", multi-core
inline const ImVec4 kLabelGrey{0.5f, 0.5f, 0.5f, 1.0f};  // row labels
inline const ImVec4 kDimGrey{0.4f, 0.4f, 0.4f, 1.0f};    // version text, "Best:"
inline const ImVec4 kEmptyGrey{0.3f, 0.3f, 0.3f, 1.0f};  // "---"
inline const ImVec4 kErrorRed{0.8f, 0.2f, 0.2f, 1.0f};   // what went wrong: a run, a submission

// The teal accent (0, 212, 170): titles, single-core, the running progress and CPU graph, this
// machine's leaderboard rows. As a style colour, and packed for draw-list calls (alpha in the top
// byte, then blue, green, red) with the given opacity; both give the same pixels.
inline const ImVec4 kAccent{0.0f, 0.831f, 0.667f, 1.0f};
inline constexpr ImU32 accent_packed(uint8_t alpha) {
  return static_cast<ImU32>(alpha) << 24 | 0x00AAD400u;
}
inline constexpr ImU32 kAccentPacked = accent_packed(0xFF);

// A panel's title: its text in `colour`, then a separator under it.
void draw_panel_title(const char* title, const ImVec4& colour);
// The coloured title text alone, for a title line that carries more before its separator.
void draw_title_text(const char* title, const ImVec4& colour);

// Writes the theme's sizes (96-DPI values) and colours into `style`. Colours not listed keep
// the values of a new context's dark style.
void apply_theme(ImGuiStyle& style);

// The TrueType files of the two faces; an empty path means none was found.
struct FontFiles {
  std::string proportional;  // body text and headings
  std::string monospaced;    // figures and values
};

// The two faces of this platform (chosen in CMake): on Linux DejaVu Sans and DejaVu Sans Mono
// from Debian's fixed paths, else as fontconfig finds them; on Windows Segoe UI and Consolas
// from the system's fonts folder.
FontFiles find_font_files();

// Segoe UI ("segoeui.ttf") and Consolas ("consola.ttf") in `fonts_folder`; a face whose file is
// not there is left empty, so load_fonts falls back to the built-in font.
FontFiles windows_font_files(const std::filesystem::path& fonts_folder);

struct Fonts {
  ImFont* ui = nullptr;     // 16 px
  ImFont* mono = nullptr;   // 15 px
  ImFont* score = nullptr;  // 28 px
  ImFont* title = nullptr;  // 24 px
};

// Adds the four fonts to `atlas` at their sizes times `scale`, in the order ui, mono, score,
// title. An unreadable proportional file gives the built-in font for `ui` and makes `title` the
// same font; an unreadable monospaced file gives the built-in font for `mono` and makes `score`
// the same font.
Fonts load_fonts(ImFontAtlas& atlas, const FontFiles& files, float scale);

}  // namespace tarnwick::ui
