// What the end-to-end tests of both window programs (Linux, and Windows under Wine) look for on
// the screen and in the history file beside the program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "history/run_record.h"
#include "tests/support/window_layout.h"
#include "tests/support/x_session.h"

namespace tarnwick::test_support {

// The runs in the "history.json" of `folder`.
std::vector<RunRecord> stored_runs(const std::filesystem::path& folder);
// The files of `folder` that keep runs a window could not save: "history.json.unsaved-...".
std::vector<std::filesystem::path> unsaved_copies(const std::filesystem::path& folder);
// The number of frames a test window has drawn, from its frame file (TARNWICK_TEST_FRAME_FILE;
// 0 before the first).
long frames_drawn(const std::filesystem::path& frame_file);

// Pixels of the scene rather than of the theme: coloured or bright.
bool scene_pixel(Rgb p);
// Scene pixels in the preview: the centre column below its title, above the progress text.
int scene_pixels(const Screenshot& shot, const Columns& c);

// The own-row highlight (0, 212, 170, 32) as it reaches the screen, over a plain row and over an
// alternate row.
bool own_row_pixel(Rgb p);

// The three run buttons, top to bottom, as the panel draws them while idle.
std::vector<Span> run_buttons(const Screenshot& shot, const Columns& c);

// Whether the Leaderboard panel is open: its own tab bar, in the toolkit's selected-tab colour,
// under the right column's tabs.
bool leaderboard_shown(const Screenshot& shot, const Columns& c);
// Where the right column's Leaderboard tab is, right of History.
int leaderboard_tab_x(const Columns& c);

// The first screenshot for which `ready` holds, taken within `limit` (one every `poll`), or else
// the last one. A frame shows the window's state some time after it changed, longer when the
// machine is busy.
Screenshot screen_when(const WindowProgram& program,
                       const std::function<bool(const Screenshot&)>& ready,
                       std::chrono::milliseconds limit, std::chrono::milliseconds poll);

// A window that has drawn its first whole idle frame: its columns and its three run buttons.
struct IdleWindow {
  Columns columns;
  std::vector<Span> buttons;
};
// Waits up to `limit` (looking every `poll`) for the window whose client area starts at (x, y)
// with the given size to show its columns and three run buttons: the start-up every window test
// waits for. Nothing when it did not show them in time.
std::optional<IdleWindow> wait_until_idle(const WindowProgram& program, int x, int y, int width,
                                          int height, std::chrono::milliseconds limit,
                                          std::chrono::milliseconds poll);

// Clicks the right column's Leaderboard tab until the panel shows (each click given `wait` to
// show it, looking every `poll`): a tab reacts to a click only once a frame has seen the pointer
// over it, which can take a while on a busy machine. False when five clicks did not open it.
bool open_leaderboard(const WindowProgram& program, const Columns& c,
                      std::chrono::milliseconds wait, std::chrono::milliseconds poll);

}  // namespace tarnwick::test_support
