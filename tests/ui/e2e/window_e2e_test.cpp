// The window program under a private X server: what the user sees (screenshots, read back as
// pixels and by OCR), what a click does, and what reaches history.json and the leaderboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "bench/workload.h"
#include "common/run_type.h"
#include "history/history_file.h"
#include "history/result_history.h"
#include "net/http_transport.h"
#include "net/leaderboard_client.h"
#include "sys/logical_processors.h"
#include "sys/system_info.h"
#include "tests/support/busy_children.h"
#include "tests/support/eventually.h"
#include "tests/support/leaderboard_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/window_checks.h"
#include "tests/support/window_layout.h"
#include "tests/support/x_session.h"

namespace tarnwick::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWindowX = 160;  // (1920 - 1600) / 2
constexpr int kWindowY = 90;   // (1080 - 900) / 2

// Samples per pixel of a run slow enough to watch (several seconds on one thread of a small
// machine); the default tiny workload finishes in well under a second.
const std::map<std::string, std::string> kSlowRun = {{"TARNWICK_TEST_SAMPLES", "160"}};

// Screenshots and history reads a few times a second: each one costs the window frames.
constexpr std::chrono::milliseconds kPoll{100};

// Text in capitals with the glyphs OCR confuses with the slashed-looking zero of the monospaced
// face ("@", "O", "6", "8") counted as zero, for comparing OCR output with expected text.
std::string upper(std::string text) {
  for (char& ch : text) {
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (ch == '@' || ch == 'O' || ch == '6' || ch == '8') ch = '0';
  }
  return text;
}

// Whether OCR output holds `part`, ignoring case and runs of white space.
bool contains(const std::string& text, const std::string& part) {
  return upper(squeeze_spaces(text)).find(upper(part)) != std::string::npos;
}

class WindowTest : public ::testing::Test {
 protected:
  // Starts the tiny-workload window (or `program`) in a fresh folder and waits for its first
  // frames.
  WindowProgram& start(const std::map<std::string, std::string>& env = {},
                       const char* program = TARNWICK_TINY_PROGRAM) {
    program_.emplace(x_, program, folder_.path() / "app", env);
    window_id_ = program_->wait_for_window();
    EXPECT_FALSE(window_id_.empty()) << "the window did not appear";
    // Under load the software renderer can take a while over the first frames.
    EXPECT_TRUE(wait_until_idle(*program_, kWindowX, kWindowY, 1600, 900, 15000ms, kPoll))
        << "the run buttons did not appear";
    return *program_;
  }

  // The first screenshot for which `ready` holds, taken within `limit`, or else the last one.
  Screenshot screen_when(const std::function<bool(const Screenshot&)>& ready,
                         std::chrono::milliseconds limit = 15000ms) {
    return test_support::screen_when(*program_, ready, limit, kPoll);
  }

  Columns columns(const Screenshot& shot) {
    const std::optional<Columns> found = find_columns(shot, kWindowX, kWindowY);
    EXPECT_TRUE(found.has_value()) << "column borders not found";
    return found.value_or(Columns{});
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
  const int fill =
      shot.count(c.centre.begin + 20, c.top + 60, c.centre.end - 30, c.top + 300, [](Rgb p) {
        return p == Rgb{10, 10, 10};
      });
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

// While a run is active the run buttons are drawn at 60 % opacity over the column.
constexpr Rgb kFadedTeal{8, 85, 69};
constexpr Rgb kFadedOrange{100, 46, 24};
constexpr Rgb kDeleteButton{102, 26, 26};
constexpr Rgb kHoveredButton{0, 153, 122};
constexpr Rgb kPressedButton{0, 191, 153};
constexpr Rgb kGraphBg{10, 10, 10};

// OCR output without white space, compared as `upper` does.
std::string without_spaces(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch != ' ' && ch != '\n' && ch != '\t') out += ch;
  }
  return upper(out);
}

// Where `part` shows in `text` with at most one character misread, added or lost by OCR (the
// end of the first such match), or npos. Numbers that vary from run to run are compared so:
// which number belongs where comes from the history file, and the screen only has to show it.
size_t find_roughly(const std::string& text, const std::string& part) {
  // Edit distance of `part` to the best substring of `text` ending at each position (Sellers).
  std::vector<size_t> previous(part.size() + 1), current(part.size() + 1);
  for (size_t j = 0; j <= part.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= text.size(); ++i) {
    current[0] = 0;
    for (size_t j = 1; j <= part.size(); ++j) {
      current[j] = std::min({previous[j - 1] + (text[i - 1] == part[j - 1] ? 0 : 1),
                             previous[j] + 1, current[j - 1] + 1});
    }
    if (current[part.size()] <= 1) return i;
    std::swap(previous, current);
  }
  return std::string::npos;
}

// A leaderboard server on loopback that answers every request with `respond`.
std::unique_ptr<TlsTestServer> start_server(
    std::function<std::string(const std::string&)> respond) {
  return std::make_unique<TlsTestServer>(
      test_certificates().server_cert, test_certificates().server_key, answer(std::move(respond)));
}

std::map<std::string, std::string> server_env(const TlsTestServer& server,
                                              std::map<std::string, std::string> env = {}) {
  env["TARNWICK_TEST_SERVER"] = "127.0.0.1:" + std::to_string(server.port());
  env["TARNWICK_TEST_CA_FILE"] = test_certificates().ca_file;
  return env;
}

bool is_post(const std::string& request) {
  return request.rfind("POST", 0) == 0;
}

// A server with empty boards that answers every submission with `reply`.
std::unique_ptr<TlsTestServer> answering_submissions(std::string reply) {
  return start_server([reply](const std::string& request) {
    return is_post(request) ? http_reply(200, reply) : http_reply(200, R"({"leaderboard":[]})");
  });
}

// The graph area: the centre column below the preview and progress bar.
int graph_background(const Screenshot& shot, const Columns& c) {
  const int below = c.top + (c.bottom - c.top) * 72 / 100;
  return shot.count(c.centre.begin + 2, below, c.centre.end - 2, c.bottom - 2,
                    [](Rgb p) { return p == kGraphBg; });
}

// The graph's title line, just above the separator over the graph's top edge.
std::string graph_title(const Screenshot& shot, const Columns& c) {
  const int below = c.top + (c.bottom - c.top) * 72 / 100;
  const std::vector<Span> graph = runs_in_column(shot, c.centre.begin + 40, below, c.bottom,
                                                 [](Rgb p) { return p == kGraphBg; });
  if (graph.empty()) return {};
  return read_text(shot, c.centre.begin + 8, graph.front().begin - 36, 400, 28);
}

TEST_F(WindowTest, SingleCoreRunFillsThePreviewAndCancelRecordsNothing) {
  WindowProgram& program = start(kSlowRun);
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u) << "Single-Core, Multi-Core and Run Both";
  // Inside the buttons only: their colour must be the darkest of the crop.
  auto label = [&](const Span& button) {
    return read_text(idle, c.left.begin + 18, button.begin + 2, 244, button.size() - 4);
  };
  EXPECT_TRUE(contains(label(buttons[0]), "Single-Core")) << label(buttons[0]);
  EXPECT_TRUE(contains(label(buttons[2]), "Run Both")) << label(buttons[2]);
  const std::string multi_label = label(buttons[1]);
  EXPECT_TRUE(
      contains(multi_label, "Multi-Core (" + std::to_string(processor_counts().usable) + "T)"))
      << multi_label;
  EXPECT_EQ(graph_background(idle, c), 0) << "no CPU graph before the first run";
  EXPECT_EQ(scene_pixels(idle, c), 0);

  click_left_column(c, buttons[0].middle());
  ASSERT_TRUE(
      eventually([&] { return scene_pixels(program.screenshot(), c) > 500; }, 10000ms, kPoll));
  const Screenshot early = program.screenshot();
  const int filled_before = scene_pixels(early, c);
  const Screenshot later =
      screen_when([&](const Screenshot& shot) { return scene_pixels(shot, c) > filled_before; });

  // Disabled buttons, the run indicator, the image growing tile by tile.
  EXPECT_TRUE(find_buttons(later, c, kTealButton).empty());
  EXPECT_EQ(find_buttons(later, c, kFadedTeal, 8).size(), 2u);
  EXPECT_EQ(find_buttons(later, c, kFadedOrange, 8).size(), 1u);
  const std::string indicator =
      read_text(later, kWindowX + 1380, kWindowY + 8, 220, c.top - kWindowY - 8);
  EXPECT_TRUE(contains(indicator, "RUNNING...")) << indicator;
  const int filled_early = scene_pixels(early, c);
  const int filled_later = scene_pixels(later, c);
  EXPECT_GT(filled_later, filled_early);
  const int preview_area = (c.centre.size() - 4) * ((c.bottom - c.top) * 65 / 100 - 40);
  EXPECT_LT(filled_later, preview_area * 9 / 10) << "still rendering";
  EXPECT_GT(graph_background(later, c), 10000) << "the CPU graph shows during the run";
  const std::string title = graph_title(later, c);
  EXPECT_TRUE(contains(title, "CPU UTILIZATION")) << title;
  EXPECT_FALSE(contains(title, "avg")) << title;

  // Cancel sits under the run buttons in the default button colour.
  const std::optional<Span> button = cancel_button(later, c, buttons[2]);
  ASSERT_TRUE(button.has_value()) << "no Cancel button";
  click_left_column(c, button->middle());
  // The run ends once the tile in flight is done: seconds at this sample count on a busy machine.
  ASSERT_TRUE(
      eventually([&] { return run_buttons(program.screenshot(), c).size() == 3; }, 30000ms, kPoll));

  const Screenshot after = program.screenshot();
  EXPECT_FALSE(contains(read_text(after, kWindowX + 1380, kWindowY + 8, 220, c.top - kWindowY - 8),
                        "RUNNING"));
  EXPECT_TRUE(stored_runs(program.folder()).empty());
  EXPECT_FALSE(fs::exists(program.folder() / "history.json"));
  // The graph stays, with the run's average in place of the live figure.
  const std::string avg_title = graph_title(after, c);
  EXPECT_TRUE(contains(avg_title, "avg")) << avg_title;
}

using tarnwick::test_support::BusyChildren;

TEST_F(WindowTest, RunBesideBusyProcessesShowsOneDisturbedLineUnderTheScores) {
  auto server = answering_submissions(R"({"ok":true})");
  WindowProgram& program = start(server_env(*server));
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  auto score_text = [&](const Screenshot& shot) {
    return read_text(shot, c.left.begin + 8, buttons[2].end, 270, c.bottom - buttons[2].end);
  };
  EXPECT_FALSE(contains(score_text(idle), "disturbed"));
  {
    const BusyChildren busy(2);
    click_left_column(c, buttons[0].middle());
    ASSERT_TRUE(
        eventually([&] { return stored_runs(program.folder()).size() == 1; }, 30000ms, kPoll));
  }
  const std::string text = score_text(
      screen_when([&](const Screenshot& shot) { return contains(score_text(shot), "Best"); }));
  EXPECT_TRUE(contains(text, "SC disturbed: other load")) << text;
  // Under the figures, above the "Best:" block.
  EXPECT_LT(upper(squeeze_spaces(text)).find("DISTURBED"), upper(squeeze_spaces(text)).find("BEST"))
      << text;
}

TEST_F(WindowTest, FinishedRunIsScoredRecordedAndSubmitted) {
  auto server = answering_submissions(R"({"ok":true})");
  WindowProgram& program = start(server_env(*server));
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  const std::string before =
      read_text(idle, c.left.begin + 8, buttons[2].end, 270, c.bottom - buttons[2].end);
  EXPECT_TRUE(contains(before, "SCORE")) << before;
  EXPECT_FALSE(contains(before, "Best")) << before;

  click_left_column(c, buttons[0].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 1; }, 30000ms, kPoll));
  const RunRecord run = stored_runs(program.folder())[0];
  EXPECT_EQ(run.type, "single");
  EXPECT_EQ(run.threads, 1);
  EXPECT_EQ(run.cpu, probe_system_info().cpu_name);
  EXPECT_GT(run.score, 0);
  // The run rendered 192 x 108 at 2 samples; a record carries the fixed size of every run.
  EXPECT_EQ(run.resolution_w, 1920);
  EXPECT_EQ(run.resolution_h, 1080);
  EXPECT_EQ(run.samples, 128);

  // The score under "SC:", and the same figure as the best stored single-core score.
  auto score_text = [&](const Screenshot& shot) {
    return read_text(shot, c.left.begin + 8, buttons[2].end, 270, c.bottom - buttons[2].end);
  };
  const std::string score = score_text(
      screen_when([&](const Screenshot& shot) { return contains(score_text(shot), "Best"); }));
  EXPECT_NE(find_roughly(without_spaces(score), without_spaces("SC:" + std::to_string(run.score))),
            std::string::npos)
      << score << " for " << run.score;
  EXPECT_TRUE(contains(score, "Best")) << score;

  // The submission reached the server, followed by a fresh board.
  ASSERT_TRUE(eventually(
      [&] {
        const auto requests = server->requests();
        return std::any_of(requests.begin(), requests.end(), is_post);
      },
      10000ms, kPoll));
  std::string post;
  for (const std::string& request : server->requests()) {
    if (is_post(request)) post = request;
  }
  const nlohmann::json body = nlohmann::json::parse(post.substr(post.find("\r\n\r\n") + 4));
  EXPECT_EQ(body.at("cpu_name"), run.cpu);
  EXPECT_EQ(body.at("score"), run.score);
  EXPECT_EQ(body.at("threads"), 1);
  EXPECT_EQ(body.at("type"), "single");
}

TEST_F(WindowTest, RunBothRecordsSingleThenMulti) {
  WindowProgram& program = start();
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  click_left_column(c, buttons[2].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 2; }, 30000ms, kPoll));
  const std::vector<RunRecord> runs = stored_runs(program.folder());
  EXPECT_EQ(runs[0].type, "single");
  EXPECT_EQ(runs[0].threads, 1);
  EXPECT_EQ(runs[1].type, run_type_name(run_type_for_threads(multi_core_threads())));
  EXPECT_EQ(runs[1].threads, multi_core_threads());
  // Once the buttons are back the sequence is over: two runs, no third.
  screen_when([&](const Screenshot& shot) { return run_buttons(shot, c).size() == 3; });
  EXPECT_EQ(stored_runs(program.folder()).size(), 2u) << "the sequence stops after two runs";
}

TEST_F(WindowTest, ClosingDuringARunExitsZeroPromptly) {
  // A run of many light tiles (2040 of 32 x 32 pixels at 2 samples): long enough to close the
  // window during it, while the tiles in flight when it closes take milliseconds even on a busy
  // machine, so the bound below measures the program rather than the load.
  WindowProgram& program =
      start({{"TARNWICK_TEST_SIZE", "1920x1080"}, {"TARNWICK_TEST_SAMPLES", "2"}});
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  click_left_column(c, buttons[1].middle());
  ASSERT_TRUE(
      eventually([&] { return scene_pixels(program.screenshot(), c) > 500; }, 30000ms, kPoll));
  const auto asked = std::chrono::steady_clock::now();
  program.close();
  EXPECT_EQ(program.wait_exit(5000ms), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5000ms);
  EXPECT_TRUE(stored_runs(program.folder()).empty());
}

TEST_F(WindowTest, HistoryListsRunsNewestFirstAndDeletesTheClickedOne) {
  WindowProgram& program = start();
  Screenshot shot = program.screenshot();
  const Columns c = columns(shot);
  const std::string empty = read_text(shot, c.right.begin + 4, c.top + 30, 312, 80);
  EXPECT_TRUE(contains(empty, "RESULTS HISTORY")) << empty;
  EXPECT_TRUE(contains(empty, "No results yet")) << empty;

  const std::vector<Span> buttons = run_buttons(shot, c);
  ASSERT_EQ(buttons.size(), 3u);
  click_left_column(c, buttons[0].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 1; }, 30000ms, kPoll));
  // The buttons take clicks again once the window shows the run ended.
  screen_when([&](const Screenshot& shot) { return run_buttons(shot, c).size() == 3; });
  click_left_column(c, buttons[1].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 2; }, 30000ms, kPoll));
  const std::vector<RunRecord> runs = stored_runs(program.folder());

  auto table_text = [&](const Screenshot& shot) {
    return read_text(shot, c.right.begin + 4, c.top + 30, 312, 230);
  };
  shot = screen_when([&](const Screenshot& shot) { return contains(table_text(shot), "2 MC"); });
  const std::string table = table_text(shot);
  const std::string compact = without_spaces(table);
  // Newest first, numbered by storage position: "2 MC" above "1 SC", each with its own score.
  const size_t multi_row =
      find_roughly(compact, without_spaces("2MC" + std::to_string(runs[1].score)));
  const size_t single_row =
      find_roughly(compact, without_spaces("1SC" + std::to_string(runs[0].score)));
  EXPECT_NE(multi_row, std::string::npos) << table;
  EXPECT_NE(single_row, std::string::npos) << table;
  EXPECT_LT(multi_row, single_row) << table;

  // The delete buttons, top (newest) to bottom (oldest); delete the oldest.
  const Span right_column{c.right.begin, c.right.end};
  std::vector<Span> rows;
  for (int x = right_column.end - 60; x < right_column.end - 10 && rows.size() < 2; ++x) {
    rows = runs_in_column(shot, x, c.top, c.top + 300,
                          [](Rgb p) { return near(p, kDeleteButton, 4); });
    if (rows.size() == 2) {
      program.click(x + 2, rows[1].middle());
      break;
    }
  }
  ASSERT_EQ(rows.size(), 2u) << "two delete buttons";
  ASSERT_TRUE(eventually([&] { return stored_runs(program.folder()).size() == 1; }, 5000ms, kPoll));
  EXPECT_EQ(stored_runs(program.folder())[0], runs[1]) << "the multi-core run is kept";
  const std::string after = without_spaces(table_text(
      screen_when([&](const Screenshot& shot) { return !contains(table_text(shot), "2 MC"); })));
  EXPECT_NE(find_roughly(after, without_spaces("1MC" + std::to_string(runs[1].score))),
            std::string::npos)
      << after;
  EXPECT_EQ(find_roughly(after, without_spaces("SC" + std::to_string(runs[0].score))),
            std::string::npos)
      << after;
}

// The delete buttons of the history table, top to bottom, when there are `rows` of them: the
// first line of pixels down the right column that crosses that many, and that line. The button
// under the pointer counts too, in the hover or the pressed colour, so that a frame from before
// the last click is not taken for one row fewer.
std::optional<std::pair<int, std::vector<Span>>> delete_buttons(const Screenshot& shot,
                                                                const Columns& c, size_t rows) {
  for (int x = c.right.end - 60; x < c.right.end - 8; ++x) {
    std::vector<Span> found = runs_in_column(shot, x, c.top, c.top + 300, [](Rgb p) {
      return near(p, kDeleteButton, 4) || near(p, kHoveredButton, 4) || near(p, kPressedButton, 4);
    });
    std::erase_if(found, [](const Span& s) { return s.size() < 8; });
    if (found.size() == rows) return std::make_pair(x, found);
  }
  return std::nullopt;
}

TEST_F(WindowTest, HistoryShowsWholeDatesAndEachRowsButtonDeletesItsRun) {
  fs::create_directories(folder_.path() / "app");
  ResultHistory history((folder_.path() / "app" / "history.json").string());
  history.append(make_run_record("2026-12-14T09:12:40", "Test CPU", "single", 127, 945.2, 1));
  history.append(make_run_record("2026-12-15T18:03:11", "Test CPU", "multi", 251, 477.9, 2));
  history.append(make_run_record("2026-12-17T07:45:02", "Test CPU", "single", 131, 1016.4, 1));
  const std::vector<RunRecord> seeded = history.runs();
  WindowProgram& program = start();
  const Columns c = columns(program.screenshot());
  auto table_text = [&](const Screenshot& shot) {
    return read_text(shot, c.right.begin + 4, c.top + 30, 312, 230);
  };

  // Every row with its whole date, newest first.
  const std::string table = table_text(screen_when(
      [&](const Screenshot& shot) { return contains(table_text(shot), "2026-12-14"); }));
  const std::string compact = without_spaces(table);
  size_t previous = 0;
  for (const char* row :
       {"3SC1311016.4s2026-12-17", "2MC251477.9s2026-12-15", "1SC127945.2s2026-12-14"}) {
    const size_t at = compact.find(without_spaces(row));
    ASSERT_NE(at, std::string::npos) << row << " in " << table;
    EXPECT_GE(at, previous) << row << " in " << table;
    previous = at;
  }

  // The middle row, then the top one, then the last: each click removes that row's run only.
  const struct {
    size_t row;
    std::vector<RunRecord> left;
  } clicks[] = {{1, {seeded[0], seeded[2]}}, {0, {seeded[0]}}, {0, {}}};
  size_t rows = 3;
  for (const auto& click : clicks) {
    SCOPED_TRACE("row " + std::to_string(click.row) + " of " + std::to_string(rows));
    const Screenshot shot = screen_when(
        [&](const Screenshot& shot) { return delete_buttons(shot, c, rows).has_value(); });
    const auto buttons = delete_buttons(shot, c, rows);
    ASSERT_TRUE(buttons.has_value()) << "a delete button on each of the " << rows << " rows";
    program.click(buttons->first + 4, buttons->second[click.row].middle());
    ASSERT_TRUE(eventually([&] { return stored_runs(program.folder()).size() == rows - 1; }, 5000ms,
                           kPoll));
    EXPECT_EQ(stored_runs(program.folder()), click.left);
    --rows;
  }
  const std::string empty = table_text(screen_when(
      [&](const Screenshot& shot) { return contains(table_text(shot), "No results yet"); }));
  EXPECT_TRUE(contains(empty, "No results yet")) << empty;
}

// The header's separator and the top border of each column, down a line of pixels through each
// column clear of the header's words: their rows, top to bottom.
std::vector<int> header_rows(const Screenshot& shot, const Columns& c) {
  std::vector<int> rows;
  for (int x : {c.left.end - 10, c.centre.middle(), c.right.end - 20}) {
    for (const Span& line :
         runs_in_column(shot, x, kWindowY, c.top + 2, [](Rgb p) { return near(p, kBorder, 3); })) {
      rows.push_back(line.begin);
    }
  }
  return rows;
}

TEST_F(WindowTest, HeaderSeparatorAndColumnsStayPutBeforeDuringAndAfterARun) {
  WindowProgram& program = start(kSlowRun);
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<int> before = header_rows(idle, c);
  // Through each column: the separator, then the column's top border.
  ASSERT_EQ(before.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(before[2 * k], before[0]) << "one separator line across the window";
    EXPECT_EQ(before[2 * k + 1], c.top) << "the columns start together";
  }
  // Under the header's words: the teal of "TARNWICK" above the separator, none below it.
  const auto teal = [](Rgb p) { return near(p, kAccent, 40); };
  EXPECT_GT(idle.count(kWindowX + 12, kWindowY, kWindowX + 140, before[0], teal), 50);
  EXPECT_EQ(idle.count(kWindowX + 12, before[0], kWindowX + 140, c.top, teal), 0);

  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  click_left_column(c, buttons[0].middle());
  auto indicator = [&](const Screenshot& shot) {
    return read_text(shot, kWindowX + 1380, kWindowY + 8, 220, c.top - kWindowY - 8);
  };
  const Screenshot running =
      screen_when([&](const Screenshot& shot) { return contains(indicator(shot), "RUNNING..."); });
  ASSERT_TRUE(contains(indicator(running), "RUNNING...")) << indicator(running);
  EXPECT_EQ(header_rows(running, c), before) << "during the run";

  const std::optional<Span> cancel = cancel_button(running, c, buttons[2]);
  ASSERT_TRUE(cancel.has_value()) << "no Cancel button";
  click_left_column(c, cancel->middle());
  const Screenshot after = screen_when(
      [&](const Screenshot& shot) {
        return run_buttons(shot, c).size() == 3 && !contains(indicator(shot), "RUNNING");
      },
      30000ms);  // once the tile in flight is done
  EXPECT_FALSE(contains(indicator(after), "RUNNING")) << indicator(after);
  EXPECT_EQ(header_rows(after, c), before) << "after the run";
}

// The bounding box of the scene's pixels in the preview area: the image's rectangle, as soon as
// its first and last rows and columns of tiles hold some.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
};
std::optional<Box> scene_box(const Screenshot& shot, const Columns& c) {
  const int preview_bottom = c.top + (c.bottom - c.top) * 65 / 100;
  std::optional<Box> box;
  for (int y = c.top + 40; y < preview_bottom; ++y) {
    for (int x = c.centre.begin + 2; x < c.centre.end - 2; ++x) {
      if (!scene_pixel(shot.at(x, y))) continue;
      if (!box) box = Box{x, y, x + 1, y + 1};
      box->x0 = std::min(box->x0, x);
      box->x1 = std::max(box->x1, x + 1);
      box->y0 = std::min(box->y0, y);
      box->y1 = std::max(box->y1, y + 1);
    }
  }
  return box;
}

TEST_F(WindowTest, FinishedTinyRunLeavesTheWholeImageAndItsOwnTime) {
  // Enough samples for a time that does not round to 0.0 s.
  WindowProgram& program = start({{"TARNWICK_TEST_SAMPLES", "12"}});
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  click_left_column(c, buttons[1].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 1; }, 30000ms, kPoll));
  const RunRecord run = stored_runs(program.folder())[0];

  // Unrendered pixels are transparent and show the column's background: none may be left in the
  // image's rectangle (192 x 108, scaled up), within its blended edge. A missing tile is a block
  // of them; a lone dark pixel of the scene may match the colour by chance, its neighbours not.
  const auto unrendered = [&](const Screenshot& shot, const Box& box) {
    const auto background = [&](int x, int y) { return near(shot.at(x, y), kChildBg, 1); };
    int count = 0;
    for (int y = box.y0 + 2; y < box.y1 - 2; ++y) {
      for (int x = box.x0 + 2; x < box.x1 - 2; ++x) {
        count += background(x - 1, y - 1) && background(x, y - 1) && background(x + 1, y - 1) &&
                 background(x - 1, y) && background(x, y) && background(x + 1, y) &&
                 background(x - 1, y + 1) && background(x, y + 1) && background(x + 1, y + 1);
      }
    }
    return count;
  };
  // The bar under the image in its darker fill: the frame shows the run ended.
  const auto idle_bar = [&](const Screenshot& shot, const Box& box) {
    return runs_in_column(shot, c.centre.begin + 30, box.y1, c.bottom, [](Rgb p) {
      return near(p, Rgb{0, 160, 128}, 4);
    });
  };
  const Screenshot shot = screen_when([&](const Screenshot& shot) {
    const std::optional<Box> box = scene_box(shot, c);
    return box && !idle_bar(shot, *box).empty() && unrendered(shot, *box) == 0;
  });
  const std::optional<Box> box = scene_box(shot, c);
  ASSERT_TRUE(box.has_value()) << "no image";
  const int width = box->x1 - box->x0;
  const int height = box->y1 - box->y0;
  EXPECT_NEAR(height, width * 108 / 192, 3) << "the whole image, " << width << " x " << height;
  EXPECT_EQ(unrendered(shot, *box), 0) << "background left in the image";
  std::this_thread::sleep_for(1500ms);  // past the moment of full frame rate after the run
  EXPECT_EQ(unrendered(program.screenshot(), *box), 0) << "the image is kept";

  // The progress line over the bar: every tile, and the run's own time.
  const std::vector<Span> bar = idle_bar(shot, *box);
  ASSERT_FALSE(bar.empty()) << "the finished progress bar";
  const std::string progress = read_text(shot, c.centre.begin + 8, bar[0].begin - 28, 600, 26);
  char time[32];  // the figure only: OCR may take the "s" after it for a 5
  std::snprintf(time, sizeof time, "%% | %.1f", run.time_seconds);
  EXPECT_TRUE(contains(progress, "100.0%")) << progress;
  EXPECT_TRUE(contains(progress, time)) << progress << " for " << time;
}

TEST_F(WindowTest, SystemInformationDescribesThisMachine) {
  WindowProgram& program = start();
  const Screenshot shot = program.screenshot();
  const Columns c = columns(shot);
  const std::vector<Span> buttons = run_buttons(shot, c);
  ASSERT_EQ(buttons.size(), 3u);
  const int height = buttons[0].begin - c.top - 40;
  const std::string title = read_text(shot, c.left.begin + 4, c.top + 4, 272, 30);
  EXPECT_TRUE(contains(title, "SYSTEM INFO")) << title;
  // The value column starts 6 font sizes (96 pixels) from the column's left edge.
  const std::string values =
      without_spaces(read_text(shot, c.left.begin + 92, c.top + 30, 184, height));
  const SystemInfo info = probe_system_info();
  char clock[32];
  std::snprintf(clock, sizeof clock, "%.2fGHz", info.base_clock_ghz);
  for (const std::string& want :
       {std::to_string(info.physical_cores) + "C/" + std::to_string(info.logical_threads) + "T",
        std::string(clock), std::to_string(info.ram_total_mb) + "MB",
        std::to_string(info.vram_mb) + "MB", without_spaces(info.l1_cache),
        without_spaces(info.computer_name)}) {
    EXPECT_NE(values.find(without_spaces(want)), std::string::npos) << want << " in " << values;
  }
}

// The Leaderboard tab of the right column, clicked until its panel shows.
void open_leaderboard(WindowProgram& program, const Columns& c) {
  if (!test_support::open_leaderboard(program, c, 3000ms, kPoll)) {
    ADD_FAILURE() << "the Leaderboard tab did not open";
  }
}

TEST_F(WindowTest, LeaderboardHighlightsThisMachine) {
  const std::string cpu = probe_system_info().cpu_name;
  const nlohmann::json board = {
      {"leaderboard",
       {{{"cpu", "Other Processor 9000"}, {"avg_score", 987}, {"runs", 4}},
        {{"cpu", cpu}, {"avg_score", 555}, {"runs", 2}}}}};
  auto server = start_server([&](const std::string&) { return http_reply(200, board.dump()); });
  WindowProgram& program = start(server_env(*server));
  const Columns c = columns(program.screenshot());
  open_leaderboard(program, c);
  auto highlighted_lines = [&](const Screenshot& shot) {
    return runs(c.top, c.bottom, [&](int y) {
      return shot.count(c.right.begin, y, c.right.end, y + 1, own_row_pixel) > 150;
    });
  };
  const Screenshot shot =
      screen_when([&](const Screenshot& shot) { return !highlighted_lines(shot).empty(); });
  const std::string text = read_text(shot, c.right.begin + 4, c.top + 30, 312, 160);
  EXPECT_TRUE(contains(text, "Other Processor")) << text;
  EXPECT_TRUE(contains(text, "987")) << text;
  EXPECT_TRUE(contains(text, "555")) << text;
  // Exactly one row carries the highlight: the lines of pixels mostly in its colour form one band,
  // and it holds this machine's score.
  const std::vector<Span> own = highlighted_lines(shot);
  ASSERT_EQ(own.size(), 1u);
  const std::string own_row =
      read_text(shot, c.right.begin + 4, own[0].begin - 2, 312, own[0].size() + 4);
  EXPECT_TRUE(contains(own_row, "555")) << own_row;
  EXPECT_GT(shot.count(c.right.begin + 40, own[0].begin, c.right.end - 80, own[0].end,
                       [](Rgb p) { return near(p, kAccent, 60); }),
            20)
      << "this machine's name in teal";
}

TEST_F(WindowTest, LeaderboardShowsLoadingWhileAReplyIsPending) {
  // Every reply is held until the test opens the gate. Meanwhile the server sends the head and
  // then a space of the body every half second, so the client's receive time-out (10 s without
  // a byte) never ends the wait; the board follows once the gate is open.
  Gate replies;
  auto server = std::make_unique<TlsTestServer>(
      test_certificates().server_cert, test_certificates().server_key,
      [&](TlsConnection& connection) {
        if (!connection.accept_tls() || connection.read_request().empty()) return;
        connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!replies.wait_for(500ms) && std::chrono::steady_clock::now() < deadline) {
          connection.send(" ");
        }
        connection.send(R"({"leaderboard":[]})");
        connection.finish();
      });
  // However the test ends, the held replies end before the server is stopped.
  const struct OpenAtExit {
    Gate& gate;
    ~OpenAtExit() { gate.open(); }
  } open_at_exit{replies};
  WindowProgram& program = start(server_env(*server));
  const Columns c = columns(program.screenshot());
  ASSERT_TRUE(server->wait_for_requests(2)) << "the start-up fetch of both boards";
  open_leaderboard(program, c);
  auto status_text = [&](const Screenshot& shot) {
    return read_text(shot, c.right.begin + 4, c.top + 30, 312, 100);
  };
  const std::string pending = status_text(screen_when(
      [&](const Screenshot& shot) { return contains(status_text(shot), "Loading..."); }));
  EXPECT_TRUE(contains(pending, "Loading...")) << pending;
  EXPECT_TRUE(contains(pending, "No data yet")) << pending;

  replies.open();
  const std::string settled = status_text(
      screen_when([&](const Screenshot& shot) { return !contains(status_text(shot), "Loading"); }));
  EXPECT_FALSE(contains(settled, "Loading")) << settled;
  EXPECT_TRUE(contains(settled, "No data yet")) << settled;
}

TEST_F(WindowTest, RejectedSubmissionShowsARedSubmitError) {
  auto server = answering_submissions(R"({"ok":false,"error":"score out of range"})");
  WindowProgram& program = start(server_env(*server));
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  click_left_column(c, buttons[0].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 1; }, 30000ms, kPoll));
  open_leaderboard(program, c);
  auto status_text = [&](const Screenshot& shot) {
    return read_text(shot, c.right.begin + 4, c.top + 30, 250, 30);
  };
  const Screenshot shot = screen_when(
      [&](const Screenshot& shot) { return contains(status_text(shot), "Submit error"); });
  EXPECT_TRUE(contains(status_text(shot), "Submit error")) << status_text(shot);
  const Rgb red{204, 51, 51};
  EXPECT_GT(shot.count(c.right.begin, c.top + 30, c.right.end, c.top + 70,
                       [&](Rgb p) { return near(p, red, 40); }),
            30)
      << "the status line is red";
}

TEST_F(WindowTest, LongStatusTextStopsBeforeRefreshWhichFetchesAgain) {
  // Boards that are not JSON: the parser's long message becomes the status line.
  auto server = start_server([](const std::string&) { return http_reply(200, "not json"); });
  WindowProgram& program = start(server_env(*server));
  ASSERT_TRUE(server->wait_for_requests(2));
  const Columns c = columns(program.screenshot());
  open_leaderboard(program, c);
  const Rgb red{153, 51, 51};  // the fetch error
  const auto is_red = [&](Rgb p) { return near(p, red, 40); };
  const Screenshot shot = screen_when([&](const Screenshot& shot) {
    return shot.count(c.right.begin, c.top + 30, c.right.end, c.top + 200, is_red) > 100;
  });

  // The Refresh button: its face is the widest run of the button colour across the right half
  // of the column, on the rows above its label; its height is read down its left padding.
  int button_left = c.right.end;
  for (int y = c.top + 25; y < c.top + 90 && button_left == c.right.end; ++y) {
    for (const Span& s : runs(c.right.middle(), c.right.end - 2,
                              [&](int x) { return near(shot.at(x, y), kBorder, 2); })) {
      if (s.size() >= 30) button_left = s.begin;
    }
  }
  ASSERT_LT(button_left, c.right.end) << "no Refresh button";
  const std::vector<Span> faces = runs_in_column(shot, button_left + 3, c.top + 25, c.top + 90,
                                                 [](Rgb p) { return near(p, kBorder, 2); });
  ASSERT_FALSE(faces.empty()) << "no Refresh button";
  const Span rows = faces[0];
  const std::string label =
      read_text(shot, button_left, rows.begin - 2, c.right.end - 4 - button_left, rows.size() + 4);
  EXPECT_TRUE(contains(label, "Refresh"))
      << label << " in the button at " << button_left << ", " << rows.begin << " +" << rows.size();

  // Every red pixel of the status text, on all its lines, is left of the button.
  int red_right = 0;
  for (int y = c.top + 30; y < c.top + 200; ++y) {
    for (int x = c.right.begin; x < c.right.end; ++x) {
      if (is_red(shot.at(x, y))) red_right = std::max(red_right, x);
    }
  }
  EXPECT_GT(red_right, 0);
  EXPECT_LT(red_right, button_left) << "the status text runs under the button";

  // A click on Refresh fetches both boards again.
  const auto gets = [&](const std::string& type) {
    const std::vector<std::string> requests = server->requests();
    return std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
      return r.rfind("GET /api.php?type=" + type + " ", 0) == 0;
    });
  };
  EXPECT_EQ(gets("single"), 1);
  program.click((button_left + c.right.end - 4) / 2, rows.middle());
  EXPECT_TRUE(eventually([&] { return gets("single") == 2 && gets("multi") == 2; }, 10000ms, kPoll))
      << gets("single") << " and " << gets("multi") << " requests";
}

TEST_F(WindowTest, FinishedRunAppearsOnTheLeaderboardServersBoard) {
  const TestCertificates& certificates = test_certificates();
  LeaderboardServer server(TARNWICK_LEADERBOARD_PROGRAM, folder_.path() / "server",
                           certificates.server_cert, certificates.server_key);
  const uint16_t port = server.wait_until_serving();
  ASSERT_NE(port, 0);
  WindowProgram& program = start({{"TARNWICK_TEST_SERVER", "127.0.0.1:" + std::to_string(port)},
                                  {"TARNWICK_TEST_CA_FILE", test_certificates().ca_file}});
  const Columns c = columns(program.screenshot());
  const std::vector<Span> buttons = run_buttons(program.screenshot(), c);
  ASSERT_EQ(buttons.size(), 3u);
  click_left_column(c, buttons[0].middle());
  ASSERT_TRUE(
      eventually([&] { return stored_runs(program.folder()).size() == 1; }, 30000ms, kPoll));
  const RunRecord run = stored_runs(program.folder())[0];

  // The server's own board, read with the client's transport.
  Endpoint endpoint{"127.0.0.1", port, test_certificates().ca_file};
  std::vector<LeaderboardEntry> rows;
  ASSERT_TRUE(eventually(
      [&] {
        rows = read_board(nlohmann::json::parse(http_get(endpoint, "/api.php?type=single")));
        return !rows.empty();
      },
      10000ms, kPoll));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (LeaderboardEntry{run.cpu, run.score, 1}));

  // The window fetched the board again after its submission: this machine's row, highlighted.
  open_leaderboard(program, c);
  EXPECT_TRUE(eventually(
      [&] {
        const Screenshot shot = program.screenshot();
        return shot.count(c.right.begin, c.top, c.right.end, c.bottom, own_row_pixel) > 2000;
      },
      10000ms, kPoll));
}

// Not much of a check but the picture in the README: a run in progress, with stored results
// readable in the history, a board and the CPU graph.
TEST_F(WindowTest, ScreenshotDuringARun) {
  const std::string cpu = probe_system_info().cpu_name;
  const nlohmann::json board = {{"leaderboard", {{{"cpu", cpu}, {"avg_score", 555}, {"runs", 2}}}}};
  auto server = start_server([&](const std::string&) { return http_reply(200, board.dump()); });
  fs::create_directories(folder_.path() / "app");
  ResultHistory history((folder_.path() / "app" / "history.json").string());
  history.append(make_run_record("2026-12-12T20:41:07", cpu, "single", 126, 951.8, 1));
  history.append(make_run_record("2026-12-14T09:12:40", cpu, "single", 127, 945.2, 1));
  history.append(make_run_record("2026-12-15T18:03:11", cpu, "multi", 251, 477.9, 2));
  history.append(make_run_record("2026-12-16T07:55:29", cpu, "multi", 249, 481.3, 2));
  WindowProgram& program = start(
      server_env(*server, {{"TARNWICK_TEST_SIZE", "480x270"}, {"TARNWICK_TEST_SAMPLES", "12"}}));
  const Columns c = columns(program.screenshot());
  const std::vector<Span> buttons = run_buttons(program.screenshot(), c);
  ASSERT_EQ(buttons.size(), 3u);
  click_left_column(c, buttons[0].middle());
  // About half the image, and a few seconds of the CPU graph.
  ASSERT_TRUE(
      eventually([&] { return scene_pixels(program.screenshot(), c) > 180000; }, 60000ms, kPoll));
  const Screenshot shot = program.screenshot();
  EXPECT_GT(graph_background(shot, c), 10000);
  const std::string table = read_text(shot, c.right.begin + 4, c.top + 30, 312, 230);
  EXPECT_TRUE(contains(table, "2026-12-16")) << "whole dates in the history: " << table;
  // The window only, as the user sees it.
  std::vector<uint8_t> window;
  for (int y = kWindowY; y < kWindowY + 900; ++y) {
    for (int x = kWindowX; x < kWindowX + 1600; ++x) {
      const Rgb p = shot.at(x, y);
      window.insert(window.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                   static_cast<uint8_t>(p.b)});
    }
  }
  EXPECT_TRUE(Screenshot(1600, 900, std::move(window))
                  .save_png(std::string(TARNWICK_SCREENSHOT_DIR) + "/window-during-run.png"));
}

// A processor that computes wrongly renders another image: the window shows no score for it,
// stores and submits nothing, and says so in red under the scores.
TEST_F(WindowTest, AWrongImageIsNeitherSavedNorSubmittedAndSaysSoInRed) {
  auto server = answering_submissions(R"({"ok":true})");
  WindowProgram& program = start(server_env(*server), TARNWICK_TINY_WRONG_IMAGE_PROGRAM);
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  auto score_text = [&](const Screenshot& shot) {
    return read_text(shot, c.left.begin + 8, buttons[2].end, 270, c.bottom - buttons[2].end);
  };
  click_left_column(c, buttons[0].middle());
  const Screenshot shot = screen_when(
      [&](const Screenshot& shot) { return contains(score_text(shot), "Image mismatch"); },
      30000ms);
  const std::string text = score_text(shot);
  EXPECT_TRUE(contains(text, "Image mismatch: not saved or submitted")) << text;
  EXPECT_TRUE(contains(text, "computed a different image")) << text;
  EXPECT_FALSE(contains(text, "Best")) << "no score stored: " << text;
  const Rgb red{204, 51, 51};
  EXPECT_GT(shot.count(c.left.begin, buttons[2].end, c.left.end, c.bottom,
                       [&](Rgb p) { return near(p, red, 40); }),
            100)
      << "the line is red";

  // Nothing stored, nothing submitted, even a while later.
  std::this_thread::sleep_for(2000ms);
  EXPECT_FALSE(fs::exists(program.folder() / "history.json"));
  for (const std::string& request : server->requests()) {
    EXPECT_FALSE(is_post(request)) << request;
  }
}

// Another program holds the history file's lock for 15 s while a run ends: the window keeps
// drawing (its frames are counted), says that the save waits, in red once it has waited 10 s,
// submits the run meanwhile and saves it once the lock is free.
TEST_F(WindowTest, AHistoryLockedByAnotherProgramNeverStopsTheWindow) {
  auto server = answering_submissions(R"({"ok":true})");
  const fs::path frame_file = folder_.path() / "frames";
  fs::create_directories(folder_.path() / "app");
  // This process holds the lock: another one than the window's, as tarnwick-cli would be.
  std::optional<FileLock> held(std::in_place,
                               (folder_.path() / "app" / "history.json.lock").string());
  ASSERT_TRUE(held->locked());
  WindowProgram& program =
      start(server_env(*server, {{"TARNWICK_TEST_FRAME_FILE", frame_file.string()}}));
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  auto score_text = [&](const Screenshot& shot) {
    return read_text(shot, c.left.begin + 8, buttons[2].end, 270, c.bottom - buttons[2].end);
  };
  click_left_column(c, buttons[0].middle());
  const auto clicked_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2000ms);  // the tiny run is over well within it

  const long before = frames_drawn(frame_file);
  std::this_thread::sleep_for(3000ms);
  const long during = frames_drawn(frame_file);
  EXPECT_GE(during - before, 3) << "frames drawn in 3 s while the save waits";
  const std::string waiting = score_text(screen_when(
      [&](const Screenshot& shot) { return contains(score_text(shot), "waiting for history"); }));
  EXPECT_TRUE(contains(waiting, "Saving the result: waiting for history")) << waiting;

  const Screenshot overdue = screen_when(
      [&](const Screenshot& shot) { return contains(score_text(shot), "Not saved yet"); }, 20000ms);
  const std::string late = score_text(overdue);
  EXPECT_TRUE(contains(late, "Not saved yet")) << late;
  EXPECT_TRUE(contains(late, "Still trying")) << late;
  const Rgb red{204, 51, 51};
  EXPECT_GT(overdue.count(c.left.begin, buttons[2].end, c.left.end, c.bottom,
                          [&](Rgb p) { return near(p, red, 40); }),
            100)
      << "in red after 10 s";
  // The submission went after 10 s of waiting, while the save goes on.
  EXPECT_TRUE(eventually(
      [&] {
        const auto requests = server->requests();
        return std::any_of(requests.begin(), requests.end(), is_post);
      },
      10000ms, kPoll));
  EXPECT_FALSE(fs::exists(program.folder() / "history.json"));

  // Held for 15 s from the moment the run started.
  std::this_thread::sleep_until(clicked_at + 15s);
  held.reset();
  ASSERT_TRUE(eventually([&] { return stored_runs(program.folder()).size() == 1; }, 10000ms, kPoll))
      << "saved once the lock is free";
  EXPECT_EQ(stored_runs(program.folder())[0].type, "single");
  const std::string after = score_text(screen_when(
      [&](const Screenshot& shot) { return !contains(score_text(shot), "Not saved"); }));
  EXPECT_FALSE(contains(after, "Not saved")) << after;
  EXPECT_GT(frames_drawn(frame_file), during);
}

// Closing the window while a save waits for the history file: the window stays up to 10 s more
// and says why, then ends and leaves the run in a file beside history.json.
TEST_F(WindowTest, ClosingWithASaveWaitingKeepsTheRunBesideTheHistory) {
  auto server = answering_submissions(R"({"ok":true})");
  fs::create_directories(folder_.path() / "app");
  const FileLock held((folder_.path() / "app" / "history.json.lock").string());
  ASSERT_TRUE(held.locked());
  WindowProgram& program = start(server_env(*server));
  const Screenshot idle = program.screenshot();
  const Columns c = columns(idle);
  const std::vector<Span> buttons = run_buttons(idle, c);
  ASSERT_EQ(buttons.size(), 3u);
  auto score_text = [&](const Screenshot& shot) {
    return read_text(shot, c.left.begin + 8, buttons[2].end, 270, c.bottom - buttons[2].end);
  };
  click_left_column(c, buttons[0].middle());
  std::this_thread::sleep_for(2000ms);  // the tiny run is over well within it

  program.close();
  const auto asked = std::chrono::steady_clock::now();
  const std::string closing = score_text(screen_when(
      [&](const Screenshot& shot) { return contains(score_text(shot), "Closing"); }, 8000ms));
  EXPECT_TRUE(contains(closing, "Closing: the result is still being saved")) << closing;
  ASSERT_EQ(program.wait_exit(25000ms), std::optional<int>(0));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 9000ms) << "it waited for the save";

  // Nothing lost: the run is in a file of its own beside the history, which nobody wrote.
  EXPECT_FALSE(fs::exists(program.folder() / "history.json"));
  const std::vector<fs::path> kept = unsaved_copies(program.folder());
  ASSERT_EQ(kept.size(), 1u);
  const std::optional<std::vector<RunRecord>> runs = parse_history(read_file(kept[0].string()));
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].type, "single");
  EXPECT_EQ((*runs)[0].cpu, probe_system_info().cpu_name);
  // The submission did not wait for a save that never came.
  const auto requests = server->requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), is_post));
}

TEST_F(WindowTest, WithoutOpenGL3ExitsOneWithOneLine) {
  // A driver that offers OpenGL 2.1 only.
  std::string output;
  const int status = run_program({"sh", "-c", "exec \"$0\" 2>&1", TARNWICK_TINY_PROGRAM}, &output,
                                 {{"DISPLAY", x_.display()}, {"MESA_GL_VERSION_OVERRIDE", "2.1"}});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(output.rfind("tarnwick: cannot create the OpenGL 3 context", 0), 0u) << output;
}

TEST(WindowProgramStart, WithoutADisplayExitsOneWithOneLine) {
  std::string output;
  const int status = run_program({"sh", "-c", "exec \"$0\" 2>&1", TARNWICK_TINY_PROGRAM}, &output,
                                 {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(output.rfind("tarnwick: cannot create the window", 0), 0u) << output;
}

}  // namespace
}  // namespace tarnwick::test_support
