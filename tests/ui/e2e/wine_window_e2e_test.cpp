// The Windows window program (tarnwick-tiny.exe of the Windows build) under Wine on a private X
// server: what Windows knows of its window (window-facts.exe), what the user sees (screenshots
// read back), what a click does, what reaches history.json beside the .exe and the leaderboard.
// Each test runs in a Wine prefix of its own, copied from the Windows build's prefix (which holds
// the test certificate authority), with its own wineserver.
//
// The Windows build's tests start this program with the paths in the environment:
//   TARNWICK_WINDOWS_TINY_PROGRAM  tarnwick-tiny.exe
//   TARNWICK_WINDOW_FACTS          window-facts.exe
//   TARNWICK_WINDOWS_HOLD_LOCK     hold-file-lock.exe
//   TARNWICK_WINE_PREFIX           the prefix to copy
//   TARNWICK_TEST_CA_DIR           the prefix's test authority with server.pem and server.key
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "common/version.h"
#include "history/result_history.h"
#include "history/run_record.h"
#include "net/http_transport.h"
#include "net/leaderboard_client.h"
#include "sys/system_info.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/leaderboard_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_checks.h"
#include "tests/support/window_layout.h"
#include "tests/support/x_session.h"
#include "ui/theme.h"

namespace tarnwick::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Tarnwick v1.2 - CPU Benchmark";

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Screenshots are slow under Wine: look a few times a second.
constexpr std::chrono::milliseconds kPoll{200};

// "name value..." lines of window-facts.exe.
using Facts = std::map<std::string, std::string>;

class WineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TARNWICK_WINDOWS_TINY_PROGRAM", "TARNWICK_WINDOW_FACTS",
                             "TARNWICK_WINE_PREFIX", "TARNWICK_TEST_CA_DIR"}) {
      ASSERT_FALSE(setting(name).empty()) << name << " is not set (see the comment on top)";
    }
    // A prefix of this test's own: its wineserver serves this program alone.
    ASSERT_EQ(run_program({"cp", "-a", setting("TARNWICK_WINE_PREFIX"), prefix_.string()}), 0);
  }

  void TearDown() override {
    if (HasFailure() && program_ && !window_id_.empty()) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      try {
        program_->screenshot().save_png(std::string(TARNWICK_SCREENSHOT_DIR) + "/failed-wine-" +
                                        info->name() + ".png");
      } catch (const std::exception&) {
      }
    }
    program_.reset();
    run_program({"wineserver", "-k"}, nullptr, wine_env());
  }

  std::map<std::string, std::string> wine_env(std::map<std::string, std::string> env = {}) const {
    env["WINEPREFIX"] = prefix_.string();
    env["WINEDEBUG"] = "-all";
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
    env["DISPLAY"] = x_.display();
    return env;
  }

  // Starts the tiny window in a fresh folder (of the scratch folder, named `folder`) and waits
  // for its first full frame: under Wine the first frame waits for the renderer's shaders, which
  // takes a while on a software rasteriser.
  WindowProgram& start(const std::map<std::string, std::string>& env = {},
                       const std::string& folder = "app") {
    program_.emplace(x_, setting("TARNWICK_WINDOWS_TINY_PROGRAM"), folder_.path() / folder,
                     wine_env(env), std::vector<std::string>{"wine"}, kTitle);
    window_id_ = program_->wait_for_window(90s);
    EXPECT_FALSE(window_id_.empty()) << "the window did not appear";
    EXPECT_TRUE(program_->geometry(client_x_, client_y_, client_width_, client_height_));
    EXPECT_TRUE(wait_until_idle(*program_, client_x_, client_y_, client_width_, client_height_,
                                90000ms, kPoll))
        << "the run buttons did not appear";
    return *program_;
  }

  // Wine without a window manager shows the client area as the X window.
  std::optional<Columns> find() {
    return find_columns(program_->screenshot(), client_x_, client_y_, client_width_,
                        client_height_);
  }

  Columns columns() {
    const std::optional<Columns> found = find();
    EXPECT_TRUE(found.has_value()) << "column borders not found";
    return found.value_or(Columns{});
  }

  Screenshot screen_when(const std::function<bool(const Screenshot&)>& ready,
                         std::chrono::milliseconds limit = 30000ms) {
    return test_support::screen_when(*program_, ready, limit, kPoll);
  }

  Facts facts() {
    std::string out;
    run_program(
        {"wine", setting("TARNWICK_WINDOW_FACTS"),
         (program_->folder() / fs::path(setting("TARNWICK_WINDOWS_TINY_PROGRAM")).filename())
             .string()},
        &out, wine_env());
    Facts found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      // Manifest lines name the part they looked for.
      const size_t last = line.rfind(' ');
      if (line.rfind("manifest ", 0) == 0) {
        found[line.substr(0, last)] = line.substr(last + 1);
      } else {
        found[line.substr(0, space)] = line.substr(space + 1);
      }
    }
    return found;
  }

  // The Leaderboard tab, clicked until the panel's own tab bar shows.
  void open_leaderboard(const Columns& c) {
    if (!test_support::open_leaderboard(*program_, c, 5000ms, kPoll)) {
      ADD_FAILURE() << "the Leaderboard tab did not open";
    }
  }

  XServer x_;
  TempFolder folder_{"wine-e2e"};
  fs::path prefix_ = folder_.path() / "prefix";
  std::optional<WindowProgram> program_;
  std::string window_id_;
  int client_x_ = 0, client_y_ = 0, client_width_ = 0, client_height_ = 0;
};

TEST_F(WineWindowTest, OpensCentredWithItsClassIconsTitleAndThreeColumns) {
  WindowProgram& program = start();
  EXPECT_EQ(program.title(), kTitle);

  const Facts f = facts();
  EXPECT_EQ(f.at("title"), kTitle);
  EXPECT_EQ(f.at("screen"), "1920 1080");
  // 1600 x 900 including the frame, centred on the 1920 x 1080 screen.
  EXPECT_EQ(f.at("window"), "160 90 1600 900");
  EXPECT_EQ(f.at("client"), std::to_string(client_width_) + " " + std::to_string(client_height_))
      << "X shows the client area";
  EXPECT_EQ(f.at("style"), "0xcf0000") << "WS_OVERLAPPEDWINDOW";
  EXPECT_EQ(f.at("exstyle"), "0");
  EXPECT_EQ(f.at("visible"), "1");
  EXPECT_EQ(f.at("class_style"), "0x3") << "CS_VREDRAW | CS_HREDRAW";
  // Wine answers another process's questions about a window class's icons, cursor and brush
  // with nothing, and reports no per-monitor awareness for the window, where Windows answers
  // both; so those are not checked here. The resources below hold the icons, the manifest the
  // awareness.
  EXPECT_EQ(f.at("dpi"), "96");
  // Both icon resources hold the Linux icon's picture at 16 and 32 pixels.
  EXPECT_EQ(f.at("icon_resource_107"), "1 1");
  EXPECT_EQ(f.at("icon_resource_108"), "1 1");
  EXPECT_EQ(f.at("manifest level=\"asInvoker\""), "1");
  EXPECT_EQ(f.at("manifest >true/pm</dpiAware>"), "1");
  EXPECT_EQ(f.at("manifest >PerMonitorV2</dpiAwareness>"), "1");
  EXPECT_EQ(f.at("manifest >UTF-8</activeCodePage>"), "1");
  EXPECT_EQ(f.at("manifest >true</longPathAware>"), "1");

  const Screenshot shot = program.screenshot();
  // The clear colour at the client area's edge, black screen outside.
  EXPECT_TRUE(near(shot.at(client_x_ + 4, client_y_ + 400), kWindowBg, 2));
  EXPECT_EQ(shot.at(client_x_ - 20, client_y_ + 400), (Rgb{0, 0, 0}));
  const Columns c = columns();
  for (int y : {c.top + 100, (c.top + c.bottom) / 2, c.bottom - 20}) {
    EXPECT_TRUE(borders_at(shot, c, y)) << "row " << y;
  }
  EXPECT_EQ(c.left.size(), 280);
  EXPECT_EQ(c.centre.size(), client_width_ - 24 - 624);
  EXPECT_EQ(c.right.size(), 320);
  // The teal header word above the columns.
  EXPECT_GT(shot.count(client_x_ + 12, client_y_ + 4, client_x_ + 200, c.top,
                       [](Rgb p) { return near(p, kAccent, 40); }),
            30);
  // The preview's placeholder before any run.
  EXPECT_GT(shot.count(c.centre.begin + 20, c.top + 60, c.centre.end - 30, c.top + 300,
                       [](Rgb p) {
                         return p == Rgb{10, 10, 10};
                       }),
            100000);
}

TEST_F(WineWindowTest, SingleCoreRunFillsThePreviewShowsTheScoreAndRecordsBesideTheExe) {
  // In a folder whose name no ANSI code page holds whole: the program's manifest makes UTF-8 its
  // code page, so the history still goes beside it.
  WindowProgram& program = start({}, "Zürich ベンチ");
  const Screenshot idle = program.screenshot();
  const Columns c = columns();
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(scene_pixels(idle, c), 0);
  // The score panel under the buttons: no teal figure before the first run ("---" in grey).
  auto teal_score = [&](const Screenshot& shot) {
    return shot.count(c.left.begin + 8, buttons[2].end + 40, c.left.end - 8, buttons[2].end + 120,
                      [](Rgb p) { return near(p, kAccent, 40); });
  };
  const int teal_before = teal_score(idle);

  program.click(c.left.middle(), buttons[0].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 1; }, 60000ms, kPoll));
  const RunRecord run = stored_runs(program.folder())[0];
  EXPECT_EQ(run.type, "single");
  EXPECT_EQ(run.threads, 1);
  EXPECT_GT(run.score, 0);
  // The run rendered 192 x 108 at 2 samples; a record carries the fixed size of every run.
  EXPECT_EQ(run.resolution_w, 1920);
  EXPECT_EQ(run.resolution_h, 1080);
  EXPECT_EQ(run.samples, 128);
  // Written as Windows' programs write text, and read above by the Linux build's own code.
  const std::string text = read_file(program.folder() / "history.json");
  const auto count = [&](const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++found;
    return found;
  };
  EXPECT_GT(count("\r\n"), 10u);
  EXPECT_EQ(count("\r\n"), count("\n")) << "every line ends in CR LF";

  // The finished image fills the preview: 192 x 108 scaled to the column's width.
  const Screenshot after = screen_when([&](const Screenshot& shot) {
    return scene_pixels(shot, c) > 100000 && teal_score(shot) > teal_before + 30;
  });
  EXPECT_GT(scene_pixels(after, c), 100000);
  EXPECT_GT(teal_score(after), teal_before + 30) << "the single-core score in teal";
}

TEST_F(WineWindowTest, ClosingDuringARunExitsZeroPromptlyAndRecordsNothing) {
  // A run slow enough to be closed in the middle, large enough to show in the README.
  WindowProgram& program =
      start({{"TARNWICK_TEST_SAMPLES", "6"}, {"TARNWICK_TEST_SIZE", "480x270"}});
  const Screenshot idle = program.screenshot();
  const Columns c = columns();
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  program.click(c.left.middle(), buttons[0].middle());
  // About a third of the image.
  ASSERT_TRUE(
      eventually([&] { return scene_pixels(program.screenshot(), c) > 130000; }, 60000ms, kPoll));
  // The window as the user sees it, for the README.
  const Screenshot shot = program.screenshot();
  std::vector<uint8_t> window;
  for (int y = client_y_; y < client_y_ + client_height_; ++y) {
    for (int x = client_x_; x < client_x_ + client_width_; ++x) {
      const Rgb p = shot.at(x, y);
      window.insert(window.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                   static_cast<uint8_t>(p.b)});
    }
  }
  EXPECT_TRUE(Screenshot(client_width_, client_height_, std::move(window))
                  .save_png(std::string(TARNWICK_SCREENSHOT_DIR) + "/wine-window-during-run.png"));
  ASSERT_TRUE(stored_runs(program.folder()).empty()) << "the run ended before the close";

  const auto asked = std::chrono::steady_clock::now();
  program.close();
  // Wine takes a moment of its own to end the process after the program returns.
  EXPECT_EQ(program.wait_exit(10000ms), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10000ms);
  EXPECT_TRUE(stored_runs(program.folder()).empty());
  EXPECT_FALSE(fs::exists(program.folder() / "history.json"));
}

// Cancel in the middle of a run: the run stops (the buttons come back), the program keeps going,
// and nothing is recorded (a run that went on to its end would be).
TEST_F(WineWindowTest, CancelDuringARunStopsItAndRecordsNothing) {
  WindowProgram& program =
      start({{"TARNWICK_TEST_SAMPLES", "6"}, {"TARNWICK_TEST_SIZE", "480x270"}});
  const Columns c = columns();
  const std::vector<Span> buttons = run_buttons(program.screenshot(), c);
  ASSERT_EQ(buttons.size(), 3u);
  program.click(c.left.middle(), buttons[0].middle());
  const Screenshot running = screen_when([&](const Screenshot& shot) {
    return scene_pixels(shot, c) > 20000 && cancel_button(shot, c, buttons[2]).has_value();
  });
  const std::optional<Span> cancel = cancel_button(running, c, buttons[2]);
  ASSERT_TRUE(cancel.has_value()) << "no Cancel button during the run";
  ASSERT_TRUE(stored_runs(program.folder()).empty()) << "the run ended before Cancel";

  program.click(c.left.middle(), cancel->middle());
  // The run ends once the tiles in flight are done.
  const Screenshot after = screen_when(
      [&](const Screenshot& shot) { return run_buttons(shot, c).size() == 3; }, 60000ms);
  EXPECT_EQ(run_buttons(after, c).size(), 3u) << "the run did not stop";
  EXPECT_FALSE(program.wait_exit(0ms).has_value()) << "the program ended";
  EXPECT_TRUE(stored_runs(program.folder()).empty());
  EXPECT_FALSE(fs::exists(program.folder() / "history.json"));
}

// A leaderboard server that cannot be reached (nothing listens on the tiny program's default
// port): the Leaderboard tab shows the failed fetch's message on its status line, in red.
TEST_F(WineWindowTest, UnreachableLeaderboardShowsTheFetchErrorInRed) {
  start();
  const Columns c = columns();
  open_leaderboard(c);
  const Rgb red{153, 51, 51};
  auto red_status = [&](const Screenshot& shot) {
    return shot.count(c.right.begin, c.top + 30, c.right.end, c.top + 70,
                      [&](Rgb p) { return near(p, red, 40); });
  };
  const Screenshot shot = screen_when([&](const Screenshot& s) { return red_status(s) > 30; });
  EXPECT_GT(red_status(shot), 30) << "no red fetch error on the status line";
}

// A software adapter (a virtual machine without a graphics driver, a remote desktop) draws a run
// at most twice a second; an ordinary click, down for a tenth of a second, falls between two of
// those frames most of the time and must still land, once.
TEST_F(WineWindowTest, OneOrdinaryClickLandsDuringARunPacedForASoftwareAdapter) {
  WindowProgram& program = start({{"TARNWICK_TEST_SOFTWARE_PACING", "on"},
                                  {"TARNWICK_TEST_SAMPLES", "8"},
                                  {"TARNWICK_TEST_SIZE", "960x540"}});
  const Columns c = columns();
  const std::vector<Span> buttons = run_buttons(program.screenshot(), c);
  ASSERT_EQ(buttons.size(), 3u);
  program.click(c.left.middle(), buttons[0].middle());
  std::optional<Span> cancel;
  ASSERT_TRUE(eventually(
      [&] {
        const Screenshot shot = program.screenshot();
        cancel = cancel_button(shot, c, buttons[2]);
        return cancel.has_value() && scene_pixels(shot, c) > 500;
      },
      60000ms, kPoll))
      << "the run did not start";
  ASSERT_FALSE(leaderboard_shown(program.screenshot(), c));

  // A tab opens on the press.
  program.press(leaderboard_tab_x(c), c.top + 24, 100ms);
  EXPECT_TRUE(eventually([&] { return leaderboard_shown(program.screenshot(), c); }, 5000ms, kPoll))
      << "the tab click was lost";
  // A button acts on the release over it.
  ASSERT_TRUE(run_buttons(program.screenshot(), c).empty()) << "the run ended before the Cancel";
  program.press(c.left.middle(), cancel->middle(), 100ms);
  // The run ends once the tile in flight is done.
  EXPECT_TRUE(
      eventually([&] { return run_buttons(program.screenshot(), c).size() == 3; }, 30000ms, kPoll))
      << "the Cancel click was lost";
  EXPECT_FALSE(fs::exists(program.folder() / "history.json")) << "the run was not cancelled";
}

TEST_F(WineWindowTest, WithoutADisplayExitsOneWithOneLine) {
  // Wine without an X display has no window station to show a window on.
  const fs::path app = folder_.path() / "app";
  fs::create_directories(app);
  const fs::path copy = app / fs::path(setting("TARNWICK_WINDOWS_TINY_PROGRAM")).filename();
  fs::copy_file(setting("TARNWICK_WINDOWS_TINY_PROGRAM"), copy);
  std::map<std::string, std::string> env = wine_env();
  env["DISPLAY"] = "";
  std::string output;
  const int status = run_program(
      {"sh", "-c", "cd \"$1\" && exec wine \"$2\" 2>&1", "sh", app.string(), copy.string()},
      &output, env);
  EXPECT_EQ(status, 1) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(output.rfind("tarnwick: cannot create the window: error ", 0), 0u) << output;
  EXPECT_FALSE(fs::exists(app / "history.json"));
}

TEST_F(WineWindowTest, LeaderboardOverHttpsShowsTheSubmittedRowHighlighted) {
  const std::string ca_dir = setting("TARNWICK_TEST_CA_DIR");
  LeaderboardServer server(TARNWICK_LEADERBOARD_PROGRAM, folder_.path() / "server",
                           ca_dir + "/server.pem", ca_dir + "/server.key");
  const uint16_t port = server.wait_until_serving();
  ASSERT_NE(port, 0);
  // The program trusts the server through the prefix's root store, as Windows would. By its
  // name: Wine's certificate check does not match an address against the certificate's IP
  // entry, which Windows does.
  WindowProgram& program = start({{"TARNWICK_TEST_SERVER", "localhost:" + std::to_string(port)}});
  const Columns c = columns();
  const std::vector<Span> buttons = run_buttons(program.screenshot(), c);
  ASSERT_EQ(buttons.size(), 3u);
  program.click(c.left.middle(), buttons[0].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 1; }, 60000ms, kPoll));
  const RunRecord run = stored_runs(program.folder())[0];

  // The server's own board, read from here with the test authority.
  Endpoint endpoint{"127.0.0.1", port, setting("TARNWICK_TEST_CA_DIR") + "/ca.pem"};
  std::vector<LeaderboardEntry> rows;
  ASSERT_TRUE(eventually(
      [&] {
        rows = read_board(nlohmann::json::parse(http_get(endpoint, "/api.php?type=single")));
        return !rows.empty();
      },
      20000ms, kPoll));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (LeaderboardEntry{run.cpu, run.score, 1}));

  // The window fetched the board again after submitting: this machine's row, highlighted.
  open_leaderboard(c);
  EXPECT_TRUE(eventually(
      [&] {
        const Screenshot shot = program.screenshot();
        return shot.count(c.right.begin, c.top, c.right.end, c.bottom, own_row_pixel) > 2000;
      },
      20000ms, kPoll));
}

// The window at 100, 150 and 200 % with real TrueType faces: Debian's DejaVu Sans and Sans Mono
// stand in for Segoe UI and Consolas under their file names in the prefix's fonts folder, and the
// prefix's LogPixels sets the system's DPI. At each scale the header, the panel titles, the run
// buttons' labels, the system information and the history's dates must lie whole inside what
// shows them. The 1600 x 900 window cannot hold the left column from 150 % on: what that column
// loses is named in the table below, so that anything else cut still fails.

// A rectangle of the screen: [x0, x1) x [y0, y1).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Whether `inner` lies inside, clear of every edge.
  bool holds(const Box& inner) const {
    return inner.x0 > x0 && inner.y0 > y0 && inner.x1 < x1 && inner.y1 < y1;
  }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.x0 << ", " << b.x1 << ") x [" << b.y0 << ", " << b.y1 << ")";
}

// Whatever is drawn over a panel: text with its smoothed edges, buttons, tabs; not the panels'
// backgrounds (13, 20), their border and separator lines (38) or the table's lines and header.
bool ink(Rgb p) {
  const int hi = std::max({p.r, p.g, p.b});
  const int lo = std::min({p.r, p.g, p.b});
  return hi >= 50 || hi - lo >= 20;
}
// The titles' two colours: the teal accent and the orange of "BENCHMARK" and the history.
bool teal_title(Rgb p) {
  return near(p, kAccent, 50);
}
bool orange_title(Rgb p) {
  return near(p, Rgb{255, 107, 53}, 50);
}
// Light text: the buttons' labels, the values and the table's cells (230 grey).
bool light_text(Rgb p) {
  return std::min({p.r, p.g, p.b}) >= 150;
}
// The history's delete buttons.
bool delete_button(Rgb p) {
  return near(p, Rgb{102, 26, 26}, 12);
}

// The smallest box around the pixels of `box` that `match` holds for.
std::optional<Box> ink_bounds(const Screenshot& shot, const Box& box,
                              const std::function<bool(Rgb)>& match) {
  std::optional<Box> found;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      if (!match(shot.at(x, y))) continue;
      if (!found) found = Box{x, y, x + 1, y + 1};
      found->x0 = std::min(found->x0, x);
      found->x1 = std::max(found->x1, x + 1);
      found->y0 = std::min(found->y0, y);
      found->y1 = std::max(found->y1, y + 1);
    }
  }
  return found;
}

// The rows of `box` holding a pixel that `match` holds for, as bands; bands apart by fewer than
// `gap` rows are one (a line of text with its dots and accents).
std::vector<Span> bands(const Screenshot& shot, const Box& box,
                        const std::function<bool(Rgb)>& match, int gap) {
  std::vector<Span> found = runs(box.y0, box.y1, [&](int y) {
    for (int x = box.x0; x < box.x1; ++x) {
      if (match(shot.at(x, y))) return true;
    }
    return false;
  });
  std::vector<Span> joined;
  for (const Span& s : found) {
    if (!joined.empty() && s.begin - joined.back().end < gap) {
      joined.back().end = s.end;
    } else {
      joined.push_back(s);
    }
  }
  return joined;
}

// The sides of `area` at which something is cut: ink in the three pixels inside an edge. A line
// one pixel high that crosses a side (the tab bar's rule, which runs to the edges by design) is
// no cut.
struct Cuts {
  bool left = false, right = false, top = false, bottom = false;
  bool any() const { return left || right || top || bottom; }
  bool operator==(const Cuts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cuts& c) {
  return out << "{left " << c.left << ", right " << c.right << ", top " << c.top << ", bottom "
             << c.bottom << "}";
}

Cuts cuts_at_edges(const Screenshot& shot, const Box& area) {
  constexpr int kStrip = 3;
  auto side = [&](int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
      for (int y = area.y0 + 1; y < area.y1 - 1; ++y) {
        if (ink(shot.at(x, y)) && (ink(shot.at(x, y - 1)) || ink(shot.at(x, y + 1)))) return true;
      }
    }
    return false;
  };
  auto end = [&](int y0, int y1) { return shot.count(area.x0, y0, area.x1, y1, ink) > 1; };
  return Cuts{side(area.x0, area.x0 + kStrip), side(area.x1 - kStrip, area.x1),
              end(area.y0, area.y0 + kStrip), end(area.y1 - kStrip, area.y1)};
}

// The text OCR reads in `box`, white space squeezed. Light text on a coloured button reads by its
// darkest channel, where the button is dark.
std::string text_in(const Screenshot& shot, const Box& box, bool on_button = false) {
  if (!on_button) {
    return squeeze_spaces(read_text(shot, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0));
  }
  std::vector<uint8_t> grey;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      const Rgb p = shot.at(x, y);
      const auto v = static_cast<uint8_t>(std::min({p.r, p.g, p.b}));
      grey.insert(grey.end(), {v, v, v});
    }
  }
  const Screenshot label(box.x1 - box.x0, box.y1 - box.y0, std::move(grey));
  return squeeze_spaces(read_text(label, 0, 0, label.width(), label.height()));
}

// What each scale shows, and what the 1600 x 900 window cannot hold at it. How far down the left
// column each part lands depends on this machine's names (the processor's, the computer's), which
// wrap over one to three lines: the table names what holds whatever they are.
struct ScaleCase {
  int dpi = 96;
  std::vector<std::string> left_titles;  // the left column's first titles, whole
  size_t run_buttons = 3;                // run buttons in view, whole
  // The left column's contents are taller than the window: it shows a scrollbar, and its bottom
  // edge cuts whatever reaches it.
  bool left_overflows = false;
  bool placeholder_cut = false;  // the preview's placeholder cut at the centre column's sides
};

const std::vector<ScaleCase> kScaleCases = {
    {96, {"SYSTEM INFO", "BENCHMARK", "SCORE"}, 3, false, false},
    {144, {"SYSTEM INFO", "BENCHMARK"}, 3, true, false},
    {192, {"SYSTEM INFO"}, 0, true, true},
};

class WineWindowScaleTest : public WineWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  // The stand-in faces and the DPI go into the prefix before its server first starts, which is
  // when Wine reads the DPI.
  void prepare_prefix(int dpi) {
    const fs::path fonts = prefix_ / "drive_c" / "windows" / "Fonts";
    fs::create_directories(fonts);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts / "segoeui.ttf",
                  fs::copy_options::overwrite_existing);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", fonts / "consola.ttf",
                  fs::copy_options::overwrite_existing);
    // HKCU\Control Panel\Desktop\LogPixels, written into the user's registry file.
    const fs::path user_reg = prefix_ / "user.reg";
    std::string text = read_file(user_reg);
    char value[64];
    std::snprintf(value, sizeof value, "\"LogPixels\"=dword:%08x\n", dpi);
    const std::string key = "\n[Control Panel\\\\Desktop]";
    size_t at = text.find(key + " ");
    if (at == std::string::npos) {
      text += key + "\n" + value;
    } else {
      at = text.find('\n', at + 1) + 1;
      if (text.compare(at, 6, "#time=") == 0) at = text.find('\n', at) + 1;
      text.insert(at, value);
    }
    write_file(user_reg, text);
  }

  // Three runs beside the program, for the dates in the History tab.
  static void place_history(const fs::path& folder) {
    std::vector<RunRecord> runs;
    for (const char* date : {"2026-10-01T08:15:00", "2026-11-20T21:40:10", "2026-12-17T13:05:59"}) {
      runs.push_back(make_run_record(date, "Stand-in CPU", "single", 1234, 97.25, 1));
    }
    fs::create_directories(folder);
    write_file(folder / "history.json", serialize_history(runs));
  }

  // The client area alone, as the user sees it.
  Screenshot client_area(const Screenshot& shot) const {
    std::vector<uint8_t> window;
    for (int y = client_y_; y < client_y_ + client_height_; ++y) {
      for (int x = client_x_; x < client_x_ + client_width_; ++x) {
        const Rgb p = shot.at(x, y);
        window.insert(window.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                     static_cast<uint8_t>(p.b)});
      }
    }
    return Screenshot(client_width_, client_height_, std::move(window));
  }
};

TEST_P(WineWindowScaleTest, RealFontsLieWholeInTheirBoxes) {
  const ScaleCase& expected = *std::find_if(kScaleCases.begin(), kScaleCases.end(),
                                            [](const ScaleCase& c) { return c.dpi == GetParam(); });
  const float scale = static_cast<float>(expected.dpi) / 96.0f;
  prepare_prefix(expected.dpi);
  place_history(folder_.path() / "app");
  program_.emplace(x_, setting("TARNWICK_WINDOWS_TINY_PROGRAM"), folder_.path() / "app", wine_env(),
                   std::vector<std::string>{"wine"}, kTitle);
  window_id_ = program_->wait_for_window(90s);
  ASSERT_FALSE(window_id_.empty()) << "the window did not appear";
  ASSERT_TRUE(program_->geometry(client_x_, client_y_, client_width_, client_height_));
  EXPECT_EQ(facts().at("dpi"), std::to_string(expected.dpi)) << "Wine took the prefix's DPI";

  // The theme's sizes at this scale, as the window scales them, and what a bordered column shows
  // of its contents: the toolkit clips them half the padding in from the side borders (and from
  // a scrollbar), one pixel in from the top and bottom lines.
  ImGuiStyle style;
  ui::apply_theme(style);
  style.ScaleAllSizes(scale);
  const int padding = static_cast<int>(style.WindowPadding.x);
  const int inset =
      static_cast<int>(std::max(std::floor(style.WindowPadding.x * 0.5f), style.ChildBorderSize));
  const int scrollbar = static_cast<int>(style.ScrollbarSize);
  auto shown = [&](const Columns& c, const Span& column, bool scrolls) {
    return Box{column.begin + inset, c.top + 1, column.end - inset - (scrolls ? scrollbar : 0),
               c.bottom};
  };
  // A settled frame: the columns where this scale puts them, the history, and the selected tab,
  // which the toolkit draws from a tab bar's second frame on. From the second frame on, too, a
  // column knows its contents' height from the frame before: whether it needs a scrollbar, and so
  // how wide its text may wrap.
  std::optional<Columns> found;
  const Screenshot shot = screen_when(
      [&](const Screenshot& s) {
        found = find_columns(s, client_x_, client_y_, client_width_, client_height_, scale);
        if (!found) return false;
        const Box right = shown(*found, found->right, false);
        // More of the selected tab's colour than the tab bar's rule, which the first frame
        // draws, holds.
        return bands(s, right, delete_button, 4).size() == 3 &&
               s.count(right.x0, right.y0, right.x1, right.y1, [](Rgb p) {
                 return near(p, Rgb{51, 105, 173}, 6);
               }) > 2 * (right.x1 - right.x0) + 200;
      },
      90000ms);
  EXPECT_TRUE(client_area(shot).save_png(std::string(TARNWICK_SCREENSHOT_DIR) + "/wine-window-" +
                                         std::to_string(expected.dpi) + "dpi.png"));
  ASSERT_TRUE(found.has_value()) << "no columns where this scale puts them";
  const Columns c = *found;
  for (int y : {c.top + 100, (c.top + c.bottom) / 2, c.bottom - 20}) {
    EXPECT_TRUE(borders_at(shot, c, y)) << "row " << y;
  }

  // Capitals of the 16-pixel face are 10 pixels high at 96 DPI (DejaVu Sans; the built-in font,
  // taken when a face is missing, is 13 pixels at every scale); a line with brackets reaches a
  // quarter higher.
  auto cap_height_fits = [&](const Span& band, float size, float reach = 1.1f) {
    const float want = size * scale * 10.0f / 16.0f;
    return band.size() >= want - 1.5f && band.size() <= want * reach + 1.5f;
  };

  // The header: "TARNWICK v1.2" in the 24-pixel face above the header's rule, inside the main
  // window's padding.
  const int rule_x = client_x_ + client_width_ - 30;
  const std::vector<Span> rules =
      runs_in_column(shot, rule_x, client_y_, c.top, [](Rgb p) { return near(p, kBorder, 3); });
  ASSERT_FALSE(rules.empty()) << "no header rule";
  const Box header{client_x_ + inset, client_y_, client_x_ + client_width_ - inset,
                   rules.front().begin};
  const std::optional<Box> header_ink = ink_bounds(shot, header, ink);
  ASSERT_TRUE(header_ink.has_value());
  EXPECT_TRUE(header.holds(*header_ink)) << *header_ink << " in " << header;
  EXPECT_TRUE(cap_height_fits(Span{header_ink->y0, header_ink->y1}, 24))
      << "header " << header_ink->y1 - header_ink->y0 << " px high";
  EXPECT_EQ(text_in(shot, Box{header.x0, header.y0, header_ink->x1 + padding, header.y1}),
            "TARNWICK v" TARNWICK_VERSION);

  // Each column: nothing cut at its edges but what this scale is known to lose.
  const Box left = shown(c, c.left, expected.left_overflows);
  const Box centre = shown(c, c.centre, false);
  const Box right = shown(c, c.right, false);
  const int scrollbar_x = c.left.end - 1 - scrollbar / 2;
  EXPECT_EQ(shot.count(scrollbar_x, c.top + 2, scrollbar_x + 1, c.bottom - 2,
                       [](Rgb p) {
                         return near(p, kWindowBg, 3) || near(p, Rgb{51, 51, 51}, 3);
                       }) > (c.bottom - c.top) * 9 / 10,
            expected.left_overflows)
      << "the left column's scrollbar";
  const Cuts left_cuts = cuts_at_edges(shot, left);
  EXPECT_EQ(left_cuts, (Cuts{false, false, false, left_cuts.bottom && expected.left_overflows}))
      << "left column " << left;
  // The placeholder cut at both sides shows ink at the right edge only: the left edge falls in
  // the space before "a" (read back below).
  EXPECT_EQ(cuts_at_edges(shot, centre), (Cuts{false, expected.placeholder_cut, false, false}))
      << "centre column " << centre;
  EXPECT_EQ(cuts_at_edges(shot, right), Cuts{}) << "right column " << right;

  // Panel titles: whole, in the 16-pixel face, read back as written.
  auto check_title = [&](const Box& area, const Span& band, const std::string& title,
                         const std::function<bool(Rgb)>& colour) {
    const Box line{area.x0, std::max(area.y0, band.begin - band.size() / 2), area.x1,
                   std::min(area.y1, band.end + band.size() / 2)};
    const std::optional<Box> title_ink = ink_bounds(shot, line, colour);
    ASSERT_TRUE(title_ink.has_value()) << title;
    EXPECT_TRUE(area.holds(*title_ink)) << title << " " << *title_ink << " in " << area;
    EXPECT_TRUE(cap_height_fits(band, 16)) << title << " " << band.size() << " px high";
    EXPECT_EQ(text_in(shot, line), title);
  };
  // After the titles, the best score's figures in teal (below the fold from 150 % on).
  const std::vector<Span> left_bands = bands(
      shot, left, [](Rgb p) { return teal_title(p) || orange_title(p); }, 4);
  ASSERT_GE(left_bands.size(), expected.left_titles.size()) << "titles in the left column";
  for (size_t i = 0; i < expected.left_titles.size(); ++i) {
    const bool orange = expected.left_titles[i] == "BENCHMARK";
    check_title(left, left_bands[i], expected.left_titles[i], orange ? orange_title : teal_title);
  }
  const std::vector<Span> centre_bands = bands(shot, centre, teal_title, 4);
  ASSERT_FALSE(centre_bands.empty());
  check_title(centre, centre_bands.front(), "RENDER PREVIEW", teal_title);
  const std::optional<Box> placeholder = ink_bounds(shot, centre, [](Rgb p) {
    return near(p, Rgb{64, 64, 64}, 6);
  });
  ASSERT_TRUE(placeholder.has_value());
  const std::string hint =
      text_in(shot, Box{std::max(centre.x0, placeholder->x0 - 8), placeholder->y0 - 8,
                        std::min(centre.x1, placeholder->x1 + 8), placeholder->y1 + 8});
  if (expected.placeholder_cut) {
    EXPECT_EQ(hint.find("Start a benchmark to render"), std::string::npos) << hint;
  } else {
    EXPECT_EQ(hint, "Start a benchmark to render");
  }
  const std::vector<Span> right_bands = bands(shot, right, orange_title, 4);
  ASSERT_EQ(right_bands.size(), 1u);
  check_title(right, right_bands.front(), "RESULTS HISTORY", orange_title);

  // The run buttons (35 pixels high at every scale): each label whole inside its button, read
  // back. A button cut at the bottom of an overflowing left column is what that column loses.
  const int button_x = c.left.begin + padding + scaled(8, scale);
  std::vector<Span> buttons;
  for (const Span& s : runs_in_column(shot, button_x, left.y0, left.y1, [](Rgb p) {
         return near(p, kTealButton, 6) || near(p, kOrangeButton, 6);
       })) {
    if (s.end == left.y1 && expected.left_overflows) continue;
    buttons.push_back(s);
  }
  ASSERT_EQ(buttons.size(), expected.run_buttons) << "run buttons in view";
  const char* labels[] = {"Single-Core", "Multi-Core (", "Run Both"};
  for (size_t i = 0; i < buttons.size(); ++i) {
    const int y = buttons[i].middle();
    const std::vector<Span> across = runs(left.x0, left.x1, [&](int x) {
      const Rgb p = shot.at(x, y);
      return near(p, kTealButton, 6) || near(p, kOrangeButton, 6) || light_text(p) ||
             (ink(p) && x > left.x0 + padding);
    });
    ASSERT_FALSE(across.empty());
    const Box button{across.front().begin, buttons[i].begin, across.back().end, buttons[i].end};
    const std::optional<Box> label = ink_bounds(shot, button, light_text);
    ASSERT_TRUE(label.has_value()) << labels[i];
    EXPECT_TRUE(button.holds(*label)) << labels[i] << " " << *label << " in " << button;
    EXPECT_TRUE(cap_height_fits(Span{label->y0, label->y1}, 16, 1.35f))
        << labels[i] << " " << label->y1 - label->y0 << " px high";
    const std::string read =
        text_in(shot, Box{label->x0 - 6, label->y0 - 6, label->x1 + 6, label->y1 + 6}, true);
    EXPECT_EQ(read.rfind(labels[i], 0), 0u) << labels[i] << " read as \"" << read << "\"";
  }

  // The system information: every value inside the column's content, which the values wrap in.
  const int content_right = c.left.end - padding - (expected.left_overflows ? scrollbar : 0);
  const Box info{left.x0, left_bands[0].end, left.x1,
                 left_bands.size() > 1 ? left_bands[1].begin : left.y1};
  const std::optional<Box> info_ink = ink_bounds(shot, info, ink);
  ASSERT_TRUE(info_ink.has_value());
  EXPECT_LE(info_ink->x1, content_right + 1) << "system information " << *info_ink;
  EXPECT_GE(info_ink->x0, c.left.begin + padding - 1) << "system information " << *info_ink;

  // The history's dates, newest first, whole in their column: clear of the cell padding before
  // the delete buttons' column, where the table would cut them.
  const std::vector<Span> rows = bands(shot, right, delete_button, 2);
  ASSERT_EQ(rows.size(), 3u) << "history rows";
  const char* dates[] = {"2026-12-17", "2026-11-20", "2026-10-01"};
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::optional<Box> button =
        ink_bounds(shot, Box{right.x0, rows[i].begin, right.x1, rows[i].end}, delete_button);
    ASSERT_TRUE(button.has_value());
    const Box row{right.x0, rows[i].begin, button->x0 - static_cast<int>(style.CellPadding.x) - 4,
                  rows[i].end};
    const std::optional<Box> cells = ink_bounds(shot, row, light_text);
    ASSERT_TRUE(cells.has_value()) << dates[i];
    EXPECT_LT(cells->x1, row.x1) << dates[i] << " reaches its column's edge";
    const std::string read = text_in(shot, Box{row.x0, row.y0 - 2, button->x0 - 1, row.y1 + 2});
    EXPECT_NE(read.find(dates[i]), std::string::npos) << read;
  }
}

// A click on a history row's delete button removes that row, and only it, from the table and
// from the history file beside the program.
TEST_F(WineWindowTest, DeletingAHistoryRowRemovesItFromTheTableAndTheFile) {
  std::vector<RunRecord> placed;
  for (const auto& [date, score] :
       {std::pair{"2026-10-01T08:15:00", 1111}, std::pair{"2026-11-20T21:40:10", 2222},
        std::pair{"2026-12-17T13:05:59", 3333}}) {
    placed.push_back(make_run_record(date, "Stand-in CPU", "single", score, 97.25, 1));
  }
  const fs::path folder = folder_.path() / "app";
  fs::create_directories(folder);
  write_file(folder / "history.json", serialize_history(placed));

  WindowProgram& program = start();
  const Columns c = columns();
  const Box table{c.right.begin, c.top, c.right.end, c.bottom};
  // The button under the pointer counts in its hover and pressed colours too, so that the row
  // moved up under the pointer by the delete is not taken for one row fewer.
  const auto rows_shown = [&](const Screenshot& shot) {
    return bands(
        shot, table,
        [](Rgb p) {
          return delete_button(p) || near(p, Rgb{0, 153, 122}, 12) || near(p, Rgb{0, 191, 153}, 12);
        },
        2);
  };
  const Screenshot before =
      screen_when([&](const Screenshot& shot) { return rows_shown(shot).size() == 3; });
  const std::vector<Span> rows = rows_shown(before);
  ASSERT_EQ(rows.size(), 3u) << "history rows";

  // Newest first: the middle row is the run of 2026-11-20.
  const std::optional<Box> button =
      ink_bounds(before, Box{table.x0, rows[1].begin, table.x1, rows[1].end}, delete_button);
  ASSERT_TRUE(button.has_value());
  program.click((button->x0 + button->x1) / 2, (button->y0 + button->y1) / 2);

  ASSERT_TRUE(eventually([&] { return stored_runs(program.folder()).size() == 2; }, 30000ms))
      << "the history file still holds " << stored_runs(program.folder()).size() << " runs";
  const std::vector<RunRecord> kept = stored_runs(program.folder());
  std::vector<std::string> kept_dates;
  for (const RunRecord& run : kept) kept_dates.push_back(run.date);
  EXPECT_EQ(kept_dates, (std::vector<std::string>{placed[0].date, placed[2].date}));
  EXPECT_TRUE(kept == (std::vector<RunRecord>{placed[0], placed[2]})) << "the kept runs changed";
  const Screenshot after =
      screen_when([&](const Screenshot& shot) { return rows_shown(shot).size() == 2; });
  EXPECT_EQ(rows_shown(after).size(), 2u) << "rows in the table after the delete";
  EXPECT_FALSE(program.wait_exit(0ms).has_value()) << "the program ended";
}

// The run-status lines under the score in the theme's red (0.8, 0.2, 0.2).
int red_under_the_buttons(const Screenshot& shot, const Columns& c, const Span& last_button) {
  return shot.count(c.left.begin, last_button.end, c.left.end, c.bottom, [](Rgb p) {
    return near(p, Rgb{204, 51, 51}, 40);
  });
}

class WineHistoryLockTest : public WineWindowTest {
 protected:
  // Starts hold-file-lock.exe in this test's prefix on the window's history lock for `seconds`
  // and waits until it holds it.
  void hold_lock(int seconds) {
    const fs::path lock = folder_.path() / "app" / "history.json.lock";
    fs::create_directories(lock.parent_path());
    holder_.emplace(ChildSetup{{"wine", setting("TARNWICK_WINDOWS_HOLD_LOCK"), "Z:" + lock.string(),
                                std::to_string(seconds)},
                               folder_.path() / "holder.out",
                               folder_.path() / "holder.err",
                               environment_with(wine_env()),
                               {},
                               {}});
    ASSERT_TRUE(eventually([&] { return holder_->out().find("locked") != std::string::npos; },
                           60000ms, kPoll))
        << holder_->err();
  }

  void TearDown() override {
    holder_.reset();
    WineWindowTest::TearDown();
  }

  std::optional<ChildProcess> holder_;
};

// Another Windows program holds the history file's lock for 15 s while a run ends: the window
// keeps drawing (its frames are counted), shows in red once the save has waited 10 s, and saves
// the run once the lock is free.
TEST_F(WineHistoryLockTest, AHistoryLockedByAWindowsProgramNeverStopsTheWindow) {
  const fs::path frame_file = folder_.path() / "frames";
  WindowProgram& program = start({{"TARNWICK_TEST_FRAME_FILE", "Z:" + frame_file.string()}});
  const Screenshot idle = program.screenshot();
  const Columns c = columns();
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  hold_lock(15);
  program.click(c.left.middle(), buttons[0].middle());
  std::this_thread::sleep_for(3000ms);  // the tiny run is over well within it

  const long before = frames_drawn(frame_file);
  std::this_thread::sleep_for(4000ms);
  const long during = frames_drawn(frame_file);
  EXPECT_GE(during - before, 3) << "frames drawn in 4 s while the save waits";
  EXPECT_FALSE(fs::exists(program.folder() / "history.json"));
  const Screenshot overdue = screen_when(
      [&](const Screenshot& shot) { return red_under_the_buttons(shot, c, buttons[2]) > 100; },
      15000ms);
  EXPECT_GT(red_under_the_buttons(overdue, c, buttons[2]), 100) << "in red after 10 s";

  ASSERT_EQ(holder_->wait_for_exit_within(30000ms), std::optional<int>(0));
  ASSERT_TRUE(eventually([&] { return stored_runs(program.folder()).size() == 1; }, 30000ms, kPoll))
      << "saved once the lock is free";
  EXPECT_EQ(stored_runs(program.folder())[0].type, "single");
  const Screenshot after = screen_when(
      [&](const Screenshot& shot) { return red_under_the_buttons(shot, c, buttons[2]) == 0; });
  EXPECT_EQ(red_under_the_buttons(after, c, buttons[2]), 0) << "the red line is gone";
  EXPECT_GT(frames_drawn(frame_file), during);
}

// Closing the window while a save waits for the history file: the window stays up to 10 s more,
// then ends and leaves the run in a file beside history.json.
TEST_F(WineHistoryLockTest, ClosingWithASaveWaitingKeepsTheRunBesideTheHistory) {
  WindowProgram& program = start();
  const Screenshot idle = program.screenshot();
  const Columns c = columns();
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  hold_lock(60);
  program.click(c.left.middle(), buttons[0].middle());
  std::this_thread::sleep_for(3000ms);  // the tiny run is over well within it

  program.close();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(program.wait_exit(40000ms), std::optional<int>(0));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 9000ms) << "it waited for the save";
  EXPECT_FALSE(fs::exists(program.folder() / "history.json"));
  const std::vector<fs::path> kept = unsaved_copies(program.folder());
  ASSERT_EQ(kept.size(), 1u);
  const std::string text = read_file(kept[0]);
  EXPECT_NE(text.find("\r\n"), std::string::npos) << "a Windows program's text file";
  const std::optional<std::vector<RunRecord>> runs = parse_history(text);
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].type, "single");
}

INSTANTIATE_TEST_SUITE_P(Dpi, WineWindowScaleTest, ::testing::Values(96, 144, 192),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param);
                         });

}  // namespace
}  // namespace tarnwick::test_support
