/*
 * Reads the state of a window program from outside, through its screenshots and the files it
 * writes. The pixel tests classify single colours, the functions above them count or locate such
 * pixels in the columns, and the waiting functions repeat these looks until the window shows what
 * a test needs. Positions are offsets in pixels from the columns found in a screenshot.
 */
#include "tests/support/window_checks.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "history/result_history.h"
#include "tests/support/eventually.h"

namespace tarnwick::test_support {

std::vector<RunRecord> stored_runs(const std::filesystem::path& folder) {
  ResultHistory history((folder / "history.json").string());
  history.load();
  return history.runs();
}

std::vector<std::filesystem::path> unsaved_copies(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (entry.path().filename().string().rfind("history.json.unsaved-", 0) == 0) {
      kept.push_back(entry.path());
    }
  }
  return kept;
}

long frames_drawn(const std::filesystem::path& frame_file) {
  std::ifstream in(frame_file);
  // Stays 0 when the file does not exist or is still empty.
  long frames = 0;
  in >> frames;
  return frames;
}

// {60, 30, 30} counts for its spread of 30 and {130, 130, 130} for its brightness; a dark grey
// {100, 100, 100} does not.
bool scene_pixel(Rgb p) {
  const int hi = std::max({p.r, p.g, p.b});
  const int lo = std::min({p.r, p.g, p.b});
  return hi - lo > 24 || hi > 120;
}

int scene_pixels(const Screenshot& shot, const Columns& c) {
  // 65 % of the column's height: top 100 and bottom 700 give 490. Multiplying first keeps the
  // integer division from losing the fraction.
  const int preview_bottom = c.top + (c.bottom - c.top) * 65 / 100;
  return shot.count(c.centre.begin + 2, c.top + 40, c.centre.end - 2, preview_bottom, scene_pixel);
}

bool own_row_pixel(Rgb p) {
  return near(p, Rgb{17, 44, 39}, 3) || near(p, Rgb{11, 38, 32}, 3);
}

std::vector<Span> run_buttons(const Screenshot& shot, const Columns& c) {
  // Teal buttons first, then orange ones, with no sorting by position afterwards.
  std::vector<Span> buttons = find_buttons(shot, c, kTealButton);
  for (const Span& s : find_buttons(shot, c, kOrangeButton)) buttons.push_back(s);
  return buttons;
}

bool leaderboard_shown(const Screenshot& shot, const Columns& c) {
  const Rgb selected{51, 105, 173};  // the toolkit's selected-tab colour
  // More than 200 matching pixels are asked for, so a few stray ones of a similar colour do not
  // count as the tab.
  return shot.count(c.right.begin + 30, c.top + 40, c.right.begin + 100, c.top + 200,
                    [&](Rgb p) { return near(p, selected, 6); }) > 200;
}

int leaderboard_tab_x(const Columns& c) {
  return c.right.begin + 135;
}

Screenshot screen_when(const WindowProgram& program,
                       const std::function<bool(const Screenshot&)>& ready,
                       std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Screenshot shot = program.screenshot();
    // The screenshot comes before the clock, so there is at least one even with a zero limit. A
    // shot returned at the deadline may not be ready, so callers must check it. Unlike in
    // eventually, `limit` is used unscaled.
    if (ready(shot) || std::chrono::steady_clock::now() > deadline) return shot;
    std::this_thread::sleep_for(poll);
  }
}

std::optional<IdleWindow> wait_until_idle(const WindowProgram& program, int x, int y, int width,
                                          int height, std::chrono::milliseconds limit,
                                          std::chrono::milliseconds poll) {
  std::optional<IdleWindow> idle;
  screen_when(
      program,
      [&](const Screenshot& shot) {
        const std::optional<Columns> columns = find_columns(shot, x, y, width, height);
        if (!columns) return false;
        std::vector<Span> buttons = run_buttons(shot, *columns);
        // Fewer buttons can mean a frame not fully drawn yet, so the look is repeated.
        if (buttons.size() != 3) return false;
        idle = IdleWindow{*columns, std::move(buttons)};
        return true;
      },
      limit, poll);
  // Set only by a look that found everything, so it is still empty after a timeout.
  return idle;
}

bool open_leaderboard(const WindowProgram& program, const Columns& c,
                      std::chrono::milliseconds wait, std::chrono::milliseconds poll) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    program.click(leaderboard_tab_x(c), c.top + 24);
    // eventually scales `wait`, so a failed call takes about five scaled waits.
    if (eventually([&] { return leaderboard_shown(program.screenshot(), c); }, wait, poll)) {
      return true;
    }
  }
  return false;
}

}  // namespace tarnwick::test_support
