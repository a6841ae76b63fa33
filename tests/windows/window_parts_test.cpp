// The Windows window's decisions that need no window: what its procedure does with each message,
// which adapters count as software, and which font files the theme takes from a fonts folder.
#include <dxgi.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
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
      {"close button", WM_CLOSE, 0, MessageAction::kDefault},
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

TEST(QuickClicks, HoldsAReleaseWhosePressCameInTheSameDrainUntilTheNextOne) {
  QuickClicks clicks;
  const HWND window = reinterpret_cast<HWND>(0x1234);
  clicks.start_drain();
  EXPECT_FALSE(clicks.hold(window, WM_MOUSEMOVE, 0, 0));
  EXPECT_FALSE(clicks.hold(window, WM_LBUTTONDOWN, MK_LBUTTON, 7));
  EXPECT_FALSE(clicks.hold(window, WM_RBUTTONUP, 0, 7)) << "another button's release";
  EXPECT_TRUE(clicks.hold(window, WM_LBUTTONUP, 0, 8)) << "a click within one frame";
  EXPECT_FALSE(clicks.hold(window, WM_KEYDOWN, VK_SPACE, 0));

  // The next drain hands it over first; a release after a frame is not held.
  const std::vector<MSG> released = clicks.start_drain();
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].hwnd, window);
  EXPECT_EQ(released[0].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(released[0].lParam, 8);
  EXPECT_FALSE(clicks.hold(window, WM_LBUTTONUP, 0, 8)) << "handed over, so not held again";
  EXPECT_TRUE(clicks.start_drain().empty());

  // A press in one drain and its release in the next: nothing held.
  EXPECT_FALSE(clicks.hold(window, WM_MBUTTONDOWN, MK_MBUTTON, 0));
  clicks.start_drain();
  EXPECT_FALSE(clicks.hold(window, WM_MBUTTONUP, 0, 0));

  // A double click's second press counts as a press; the two extra buttons are told apart.
  EXPECT_FALSE(clicks.hold(window, WM_LBUTTONDBLCLK, MK_LBUTTON, 0));
  EXPECT_FALSE(clicks.hold(window, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0));
  EXPECT_FALSE(clicks.hold(window, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0));
  EXPECT_TRUE(clicks.hold(window, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), 0));
  EXPECT_TRUE(clicks.hold(window, WM_LBUTTONUP, 0, 0));
  EXPECT_EQ(clicks.start_drain().size(), 2u);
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
