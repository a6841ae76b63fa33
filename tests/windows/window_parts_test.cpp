// The Windows window's decisions that need no window: what its procedure does with each message,
// which adapters count as software, and which font files the theme takes from a fonts folder.
#include <dxgi.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/win32_messages.h"
#include "ui/theme.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

TEST(MessageAction, FollowsTheWindowProcedureTable) {
  const struct {
    const char* name;
    UINT message;
    WPARAM wparam;
    MessageAction action;
  } cases[] = {
      {"minimised", WM_SIZE, SIZE_MINIMIZED, MessageAction::kIgnore},
      {"restored", WM_SIZE, SIZE_RESTORED, MessageAction::kRecordResize},
      {"maximised", WM_SIZE, SIZE_MAXIMIZED, MessageAction::kRecordResize},
      {"Alt alone", WM_SYSCOMMAND, SC_KEYMENU, MessageAction::kIgnore},
      {"Alt with a mnemonic's low bits", WM_SYSCOMMAND, SC_KEYMENU | 0x000F,
       MessageAction::kIgnore},
      {"close from the system menu", WM_SYSCOMMAND, SC_CLOSE, MessageAction::kDefault},
      {"minimise from the system menu", WM_SYSCOMMAND, SC_MINIMIZE, MessageAction::kDefault},
      {"destroyed", WM_DESTROY, 0, MessageAction::kQuit},
      {"close button: noted, the frame loop closes", WM_CLOSE, 0, MessageAction::kClose},
      {"paint", WM_PAINT, 0, MessageAction::kDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_action(c.message, c.wparam), c.action);
  }
}

TEST(IsInputMessage, CountsPointerKeysFocusAndExposureButNotTimers) {
  for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEWHEEL, WM_MOUSEHWHEEL,
                       WM_MOUSELEAVE, WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SETFOCUS,
                       WM_KILLFOCUS, WM_SIZE, WM_PAINT}) {
    EXPECT_TRUE(is_input_message(message)) << message;
  }
  for (UINT message : {WM_TIMER, WM_NULL, WM_DESTROY, WM_SETCURSOR, WM_NCHITTEST, WM_GETICON}) {
    EXPECT_FALSE(is_input_message(message)) << message;
  }
}

TEST(IsSoftwareAdapter, SoftwareFlagOrTheBasicRenderDriver) {
  const struct {
    uint32_t flags, vendor, device;
    bool software;
  } cases[] = {
      {0, 0x10DE, 0x2484, false},                         // a hardware adapter
      {DXGI_ADAPTER_FLAG_SOFTWARE, 0x1234, 0x1, true},    // says so itself
      {0, 0x1414, 0x8C, true},                            // Microsoft Basic Render Driver
      {0, 0x1414, 0x8D, false},                           // Microsoft, another device
      {0, 0x8086, 0x8C, false},                           // another vendor, same number
      {DXGI_ADAPTER_FLAG_REMOTE, 0x10DE, 0x2484, false},  // remote is not software
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_software_adapter(c.flags, c.vendor, c.device), c.software)
        << std::hex << c.flags << " " << c.vendor << " " << c.device;
  }
}

// Button messages as the window procedure and the frame loop meet them, written as a script:
// "D"/"U" left press/release, "R"/"r" right, "X"/"x" the first extra button, "Y" the second's
// release, "M" a pointer move, "K" a key, "." a pass over the queue (held messages that are due
// go through again first), "|" a frame. Returns the left, right and first extra button's state
// that each frame sees ("100 000": down in the first frame, up in the second).
std::string frames_seen(const std::string& script) {
  QuickClicks clicks;
  const HWND window = reinterpret_cast<HWND>(0x1234);
  bool down[3] = {};
  std::string seen;
  auto deliver = [&](UINT message, WPARAM wparam) {
    if (clicks.hold(window, message, wparam, 0)) {
      EXPECT_TRUE(message != WM_MOUSEMOVE && message != WM_KEYDOWN) << "only buttons are held";
      return;
    }
    switch (message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
        down[0] = message == WM_LBUTTONDOWN;
        break;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
        down[1] = message == WM_RBUTTONDOWN;
        break;
      case WM_XBUTTONDOWN:
      case WM_XBUTTONUP:
        if (GET_XBUTTON_WPARAM(wparam) == XBUTTON1) down[2] = message == WM_XBUTTONDOWN;
        break;
      default:
        break;
    }
  };
  const std::map<char, std::pair<UINT, WPARAM>> messages = {
      {'D', {WM_LBUTTONDOWN, MK_LBUTTON}},
      {'U', {WM_LBUTTONUP, 0}},
      {'R', {WM_RBUTTONDOWN, MK_RBUTTON}},
      {'r', {WM_RBUTTONUP, 0}},
      {'X', {WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1)}},
      {'x', {WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1)}},
      {'Y', {WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2)}},
      {'M', {WM_MOUSEMOVE, 0}},
      {'K', {WM_KEYDOWN, VK_SPACE}},
  };
  for (const char step : script) {
    if (step == '.' && clicks.due()) {
      for (const MSG& held : clicks.take_held()) deliver(held.message, held.wParam);
    } else if (step == '|') {
      clicks.frame_started();
      if (!seen.empty()) seen += ' ';
      for (bool d : down) seen += d ? '1' : '0';
    } else if (const auto found = messages.find(step); found != messages.end()) {
      deliver(found->second.first, found->second.second);
    }
  }
  return seen;
}

TEST(QuickClicks, EveryPressIsSeenByAFrameBeforeItsRelease) {
  const struct {
    const char* name;
    const char* script;
    const char* seen;
  } cases[] = {
      {"a slow click", "D.|U.|", "100 000"},
      {"a click within one pass", "DU.|.|", "100 000"},
      {"press and release in two passes, no frame between", "D.U.|.|", "100 000"},
      {"passes without a frame hand nothing over", "DU...|...|", "100 000"},
      {"held until the frame after the press, not longer", "DU.|.|.|", "100 000 000"},
      {"a double click", "DUDU.|.|.|.|", "100 000 100 000"},
      {"a new click behind a held release", "DU.|DU.|.|.|", "100 000 100 000"},
      {"two buttons at once are independent", "DRUr.|.|", "110 000"},
      {"the extra buttons are told apart", "XYx.|.|", "001 000"},
      {"moves and keys pass between", "DMKUM.|.|", "100 000"},
      {"a press right after a move waits for a frame with the pointer there", "MD.U.|.|.|",
       "000 100 000"},
      {"a move seen by a frame holds nothing", "M.|D.|U.|", "000 100 000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frames_seen(c.script), c.seen) << c.name << ": " << c.script;
  }
}

TEST(QuickClicks, HeldMessagesKeepTheirWindowAndParameters) {
  QuickClicks clicks;
  const HWND window = reinterpret_cast<HWND>(0x1234);
  EXPECT_FALSE(clicks.hold(window, WM_LBUTTONDOWN, MK_LBUTTON, 7));
  EXPECT_TRUE(clicks.hold(window, WM_LBUTTONUP, 0, 8));
  EXPECT_FALSE(clicks.due());
  clicks.frame_started();
  ASSERT_TRUE(clicks.due());
  const std::vector<MSG> held = clicks.take_held();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].hwnd, window);
  EXPECT_EQ(held[0].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(held[0].wParam, 0u);
  EXPECT_EQ(held[0].lParam, 8);
  EXPECT_FALSE(clicks.due());
}

class FontsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("tarnwick-fonts-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // A real TrueType face under `name`.
  void place(const char* name) {
    fs::copy_file(TARNWICK_TEST_FONT, folder_ / name, fs::copy_options::overwrite_existing);
  }
  fs::path folder_;
};

TEST_F(FontsFolder, TakesSegoeUiAndConsolasOnlyWhenTheirFilesAreThere) {
  ui::FontFiles files = ui::windows_font_files(folder_);
  EXPECT_EQ(files.proportional, "");
  EXPECT_EQ(files.monospaced, "");

  place("segoeui.ttf");
  place("arial.ttf");  // another face is not a substitute
  files = ui::windows_font_files(folder_);
  EXPECT_EQ(fs::path(files.proportional), folder_ / "segoeui.ttf");
  EXPECT_EQ(files.monospaced, "");

  fs::create_directory(folder_ / "consola.ttf");  // a folder of that name is not a font
  files = ui::windows_font_files(folder_);
  EXPECT_EQ(files.monospaced, "");

  fs::remove(folder_ / "consola.ttf");
  place("consola.ttf");
  files = ui::windows_font_files(folder_);
  EXPECT_EQ(fs::path(files.monospaced), folder_ / "consola.ttf");
}

TEST_F(FontsFolder, FoundFilesLoadAtTheirSizesAndMissingOnesFallBack) {
  place("segoeui.ttf");
  ImGuiContext* context = ImGui::CreateContext();
  ImFontAtlas atlas;
  const ui::Fonts fonts = ui::load_fonts(atlas, ui::windows_font_files(folder_), 1.5f);
  ASSERT_TRUE(atlas.Build());
  ASSERT_NE(fonts.ui, nullptr);
  ASSERT_NE(fonts.mono, nullptr);
  EXPECT_EQ(fonts.ui->FontSize, 24.0f);  // 16 at 144 DPI
  EXPECT_EQ(fonts.title->FontSize, 36.0f);
  EXPECT_EQ(fonts.mono->FontSize, 13.0f);  // no consola.ttf: the built-in font, unscaled
  EXPECT_EQ(fonts.score, fonts.mono);
  EXPECT_EQ(atlas.Fonts.Size, 3);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace tarnwick
