// The window program under a private X server: what the user sees (screenshots, read back as
// pixels and by OCR), what a click does, and what reaches history.json and the leaderboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "history/result_history.h"
#include "sys/system_info.h"
#include "tests/net/tls_test_server.h"
#include "tests/ui/e2e/window_layout.h"
#include "tests/ui/e2e/x_session.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWindowX = 160;  // (1920 - 1600) / 2
constexpr int kWindowY = 90;   // (1080 - 900) / 2

// Samples per pixel of a run slow enough to watch (several seconds on one thread of a small
// machine); the default tiny workload finishes in well under a second.
const std::map<std::string, std::string> kSlowRun = {{"TARNWICK_TEST_SAMPLES", "48"}};

std::vector<RunRecord> stored_runs(const fs::path& folder) {
  ResultHistory history((folder / "history.json").string());
  history.load();
  return history.runs();
}

// Polls `done` every 100 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

bool contains(const std::string& text, const std::string& part) {
  return squeeze_spaces(text).find(part) != std::string::npos;
}

class WindowTest : public ::testing::Test {
 protected:
  // Starts the tiny-workload window in a fresh folder and waits for its first frames.
  WindowProgram& start(const std::map<std::string, std::string>& env = {}) {
    program_.emplace(x_, TARNWICK_TINY_PROGRAM, folder_.path() / "app", env);
    window_id_ = program_->wait_for_window();
    EXPECT_FALSE(window_id_.empty()) << "the window did not appear";
    return *program_;
  }

  Columns columns(const Screenshot& shot) {
    const std::optional<Columns> found = find_columns(shot, kWindowX, kWindowY);
    EXPECT_TRUE(found.has_value()) << "column borders not found";
    return found.value_or(Columns{});
  }

  // The three run buttons, top to bottom, as the panel draws them while idle.
  std::vector<Span> run_buttons(const Screenshot& shot, const Columns& c) {
    std::vector<Span> buttons = find_buttons(shot, c, kTealButton);
    for (const Span& s : find_buttons(shot, c, kOrangeButton)) buttons.push_back(s);
    return buttons;
  }

  void click_left_column(const Columns& c, int y) { program_->click(c.left.middle(), y); }

  // Keeps a screenshot of a failing test beside the build for a look.
  void TearDown() override {
    if (HasFailure() && program_ && !window_id_.empty()) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      try {
        program_->screenshot().save_png(std::string(TARNWICK_SCREENSHOT_DIR) + "/failed-" +
                                        info->test_suite_name() + "-" + info->name() + ".png");
      } catch (const std::exception&) {
      }
    }
  }

  XServer x_;
  TempFolder folder_{"e2e"};
  std::optional<WindowProgram> program_;
  std::string window_id_;
};

TEST_F(WindowTest, OpensCentredWithTitleHeaderColumnsAndPlaceholder) {
  WindowProgram& program = start();
  EXPECT_EQ(program.title(), "Tarnwick v1.2 - CPU Benchmark");
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(program.geometry(x, y, width, height));
  EXPECT_EQ(width, 1600);
  EXPECT_EQ(height, 900);
  EXPECT_EQ(x, kWindowX);
  EXPECT_EQ(y, kWindowY);

  const Screenshot shot = program.screenshot();
  // Outside the window the screen is black; the window is cleared to its background colour.
  EXPECT_EQ(shot.at(kWindowX - 5, kWindowY + 400), (Rgb{0, 0, 0}));
  EXPECT_TRUE(near(shot.at(kWindowX + 4, kWindowY + 400), kWindowBg, 2));

  const Columns c = columns(shot);
  for (int y_row : {c.top + 100, (c.top + c.bottom) / 2, c.bottom - 20}) {
    EXPECT_TRUE(borders_at(shot, c, y_row)) << "row " << y_row;
  }
  EXPECT_EQ(c.left.size(), 280);
  EXPECT_EQ(c.centre.size(), 952);
  EXPECT_EQ(c.right.size(), 320);

  // Header: product word in teal, version beside it, no run indicator while idle.
  const std::string header = read_text(shot, kWindowX + 8, kWindowY + 8, 400, c.top - kWindowY - 8);
  EXPECT_TRUE(contains(header, "TARNWICK v1.2")) << header;
  EXPECT_GT(shot.count(kWindowX + 12, kWindowY + 8, kWindowX + 140, c.top,
                       [](Rgb p) { return near(p, kAccent, 40); }),
            50);
  const std::string indicator =
      read_text(shot, kWindowX + 1380, kWindowY + 8, 220, c.top - kWindowY - 8);
  EXPECT_FALSE(contains(indicator, "RUNNING")) << indicator;

  // The preview's placeholder: a near-black box with its hint, before any run.
  const int fill = shot.count(c.centre.begin + 20, c.top + 60, c.centre.end - 30, c.top + 300,
                              [](Rgb p) { return p == Rgb{10, 10, 10}; });
  EXPECT_GT(fill, 100000);
  const std::string hint =
      read_text(shot, c.centre.begin + 250, c.top + 30, 450, (c.bottom - c.top) * 65 / 100 - 30);
  EXPECT_TRUE(contains(hint, "Start a benchmark to render")) << hint;

  // Right column: the two tabs.
  const std::string tabs = read_text(shot, c.right.begin, c.top, 320, 40);
  EXPECT_TRUE(contains(tabs, "Leaderboard")) << tabs;
}

TEST_F(WindowTest, ClosingExitsZero) {
  WindowProgram& program = start();
  program.close();
  EXPECT_EQ(program.wait_exit(5000ms), std::optional<int>(0));
}

TEST(WindowProgramStart, WithoutADisplayExitsOneWithOneLine) {
  std::string output;
  const int status = run_program(
      {"sh", "-c", "exec \"$0\" 2>&1", TARNWICK_TINY_PROGRAM}, &output, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(output.rfind("tarnwick: cannot create the window", 0), 0u) << output;
}

}  // namespace
}  // namespace tarnwick::test
