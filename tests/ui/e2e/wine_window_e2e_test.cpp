// The Windows window program (tarnwick-tiny.exe of the Windows build) under Wine on a private X
// server: what Windows knows of its window (window-facts.exe), what the user sees (screenshots
// read back), what a click does, what reaches history.json beside the .exe and the leaderboard.
// Each test runs in a Wine prefix of its own, copied from the Windows build's prefix (which holds
// the test certificate authority), with its own wineserver.
//
// The Windows build's tests start this program with the paths in the environment:
//   TARNWICK_WINDOWS_TINY_PROGRAM  tarnwick-tiny.exe
//   TARNWICK_WINDOW_FACTS          window-facts.exe
//   TARNWICK_WINE_PREFIX           the prefix to copy
//   TARNWICK_TEST_CA_DIR           the prefix's test authority with server.pem and server.key
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "history/result_history.h"
#include "net/http_transport.h"
#include "net/leaderboard_client.h"
#include "sys/system_info.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/e2e/leaderboard_server.h"
#include "tests/ui/e2e/window_layout.h"
#include "tests/ui/e2e/x_session.h"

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

std::vector<RunRecord> stored_runs(const fs::path& folder) {
  ResultHistory history((folder / "history.json").string());
  history.load();
  return history.runs();
}

// Pixels of the scene rather than of the theme: coloured or bright.
bool scene_pixel(Rgb p) {
  const int hi = std::max({p.r, p.g, p.b});
  const int lo = std::min({p.r, p.g, p.b});
  return hi - lo > 24 || hi > 120;
}

// The preview area: the centre column below its title, above the progress text.
int scene_pixels(const Screenshot& shot, const Columns& c) {
  const int preview_bottom = c.top + (c.bottom - c.top) * 65 / 100;
  return shot.count(c.centre.begin + 2, c.top + 40, c.centre.end - 2, preview_bottom, scene_pixel);
}

// The own-row highlight (0, 212, 170, 32) over a plain row and over an alternate row.
bool own_row_pixel(Rgb p) {
  return near(p, Rgb{17, 44, 39}, 3) || near(p, Rgb{11, 38, 32}, 3);
}

// The Leaderboard panel's own tab bar, which shows once its tab is open: the toolkit's
// selected-tab colour under the right column's tabs.
bool leaderboard_shown(const Screenshot& shot, const Columns& c) {
  const Rgb selected{51, 105, 173};
  return shot.count(c.right.begin + 30, c.top + 40, c.right.begin + 100, c.top + 200,
                    [&](Rgb p) { return near(p, selected, 6); }) > 200;
}

// Where the right column's Leaderboard tab is.
int leaderboard_tab_x(const Columns& c) {
  return c.right.begin + 135;
}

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
    screen_when(
        [&](const Screenshot& shot) {
          const std::optional<Columns> c = find();
          return c && run_buttons(shot, *c).size() == 3;
        },
        90000ms);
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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      Screenshot shot = program_->screenshot();
      if (ready(shot) || std::chrono::steady_clock::now() > deadline) return shot;
      std::this_thread::sleep_for(200ms);
    }
  }

  std::vector<Span> run_buttons(const Screenshot& shot, const Columns& c) {
    std::vector<Span> buttons = find_buttons(shot, c, kTealButton);
    for (const Span& s : find_buttons(shot, c, kOrangeButton)) buttons.push_back(s);
    return buttons;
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
    for (int attempt = 0; attempt < 5; ++attempt) {
      program_->click(leaderboard_tab_x(c), c.top + 24);
      if (eventually([&] { return leaderboard_shown(program_->screenshot(), c); }, 5000ms, kPoll)) {
        return;
      }
    }
    ADD_FAILURE() << "the Leaderboard tab did not open";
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

}  // namespace
}  // namespace tarnwick::test_support
