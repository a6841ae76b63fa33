#include "ui/leaderboard_panel.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "tests/support/nowhere_endpoint.h"
#include "tests/ui/colour.h"
#include "tests/ui/headless_imgui.h"
#include "tests/ui/test_profile.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick::ui {
namespace {

using test_support::HeadlessImGui;
using test_support::rgba;

void set_submit_status(LeaderboardClient& client, const std::string& status) {
  std::lock_guard lock(client.text_mutex);
  client.submit_status = status;
}

TEST(MentionsError, ExactLowerCaseSubstring) {
  const struct {
    const char* status;
    bool red;
  } cases[] = {
      {"Submit error: HttpSendRequest failed", true},
      {"Submit error: HTTP 400", true},
      {"xerrorx", true},
      {"error", true},
      {"Submitted OK (single 1234)", false},
      {"Submitting...", false},
      {"Error", false},
      {"ERROR", false},
      {"erro", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mentions_error(c.status), c.red) << c.status;
}

TEST(StatusLine, LoadingThenSubmissionThenFetchErrorThenNothing) {
  LeaderboardClient client(test_support::nowhere_endpoint());
  EXPECT_EQ(read_status_line(client).kind, StatusLine::Kind::none);

  // A failed fetch shows its message in dark red.
  client.store_fetch_reply("single", "not json");
  const std::string fetch_error = client.copy_fetch_error();
  ASSERT_FALSE(fetch_error.empty());
  StatusLine line = read_status_line(client);
  EXPECT_EQ(line.kind, StatusLine::Kind::fetch_error);
  EXPECT_EQ(line.text, fetch_error);
  EXPECT_EQ(rgba(line.colour), rgba(kFetchErrorRed));

  // A good fetch of the other board clears the shared error text.
  client.store_fetch_reply("multi", R"({"leaderboard":[]})");
  EXPECT_EQ(read_status_line(client).kind, StatusLine::Kind::none);
  client.store_fetch_reply("multi", "{");

  // Once a submission has run its status hides the fetch error: red with "error", else grey.
  set_submit_status(client, "Submit error: HttpSendRequest failed");
  line = read_status_line(client);
  EXPECT_EQ(line.kind, StatusLine::Kind::submit_status);
  EXPECT_EQ(line.text, "Submit error: HttpSendRequest failed");
  EXPECT_EQ(rgba(line.colour), rgba(kStatusErrorRed));
  set_submit_status(client, "Submitted OK (single 1234)");
  line = read_status_line(client);
  EXPECT_EQ(line.text, "Submitted OK (single 1234)");
  EXPECT_EQ(rgba(line.colour), rgba(kLabelGrey));

  // Any request in flight replaces both texts.
  client.pending_requests.store(1);
  line = read_status_line(client);
  EXPECT_EQ(line.kind, StatusLine::Kind::loading);
  EXPECT_EQ(line.text, "Loading...");
  EXPECT_EQ(rgba(line.colour), rgba(kAccent));
  client.pending_requests.store(0);
}

TEST(DrawLeaderboard, HighlightsEveryRowOfThisProcessorAndNoOther) {
  AppState app("/nonexistent/history.json", test_support::test_profile());
  app.sysinfo.cpu_name = "Own CPU";
  app.leaderboard.store_fetch_reply("single", R"({"leaderboard":[
      {"cpu":"Own CPU","avg_score":900,"runs":3},
      {"cpu":"own cpu","avg_score":850,"runs":2},
      {"cpu":"Own CPU ","avg_score":820,"runs":2},
      {"cpu":"Other CPU","avg_score":810,"runs":5},
      {"cpu":"Own CPU","avg_score":800,"runs":1}]})");
  ASSERT_EQ(app.leaderboard.copy_board("single").size(), 5u);

  HeadlessImGui ui(ImVec2(320, 500));
  ui.settle([&] { draw_leaderboard(app); });
  const std::vector<ImVec2> highlighted = HeadlessImGui::rect_centres(IM_COL32(0, 212, 170, 32));
  ASSERT_EQ(highlighted.size(), 2u);
  // The first and the last of five rows of equal height.
  EXPECT_GT(highlighted[1].y - highlighted[0].y, 3 * ImGui::GetTextLineHeight());
}

// The centre of the tab labelled `label` in the last frame's tab bars.
ImVec2 tab_centre(const char* label) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int n = 0; n < g.TabBars.GetMapSize(); ++n) {
    ImGuiTabBar* bar = g.TabBars.TryGetMapData(n);
    if (bar == nullptr) continue;
    for (const ImGuiTabItem& tab : bar->Tabs) {
      if (std::strcmp(bar->GetTabName(&tab), label) == 0) {
        return ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width / 2, bar->BarRect.GetCenter().y);
      }
    }
  }
  ADD_FAILURE() << "no tab " << label;
  return ImVec2(-1, -1);
}

TEST(DrawLeaderboard, EachTabShowsItsOwnBoard) {
  AppState app("/nonexistent/history.json", test_support::test_profile());
  app.sysinfo.cpu_name = "Own CPU";
  app.leaderboard.store_fetch_reply("single", R"({"leaderboard":[
      {"cpu":"Own CPU","avg_score":900,"runs":3},
      {"cpu":"Other CPU","avg_score":810,"runs":5}]})");
  app.leaderboard.store_fetch_reply("multi", R"({"leaderboard":[
      {"cpu":"Own CPU","avg_score":5000,"runs":1},
      {"cpu":"Other CPU","avg_score":4000,"runs":1},
      {"cpu":"Own CPU","avg_score":3000,"runs":1}]})");

  HeadlessImGui ui(ImVec2(320, 500));
  const auto draw = [&] { draw_leaderboard(app); };
  ui.settle(draw);
  EXPECT_EQ(HeadlessImGui::rect_centres(IM_COL32(0, 212, 170, 32)).size(), 1u) << "Single-Core";

  ui.click(tab_centre("Multi-Core"), draw);
  ui.settle(draw);
  EXPECT_EQ(HeadlessImGui::rect_centres(IM_COL32(0, 212, 170, 32)).size(), 2u) << "Multi-Core";

  ui.click(tab_centre("Single-Core"), draw);
  ui.settle(draw);
  EXPECT_EQ(HeadlessImGui::rect_centres(IM_COL32(0, 212, 170, 32)).size(), 1u) << "back";
}

TEST(StatusLineLayout, RefreshFiftyFivePixelsShortOfTheEdgeAndTheTextWrappedBeforeIt) {
  const struct {
    float available, spacing, refresh_x, wrap_x;
  } cases[] = {
      {296, 8, 241, 233},   // the right column at 96 DPI
      {444, 12, 389, 377},  // at 144 DPI: the 55 stays unscaled, the spacing scales
  };
  for (const auto& c : cases) {
    const StatusLineLayout layout = status_line_layout(c.available, c.spacing);
    EXPECT_FLOAT_EQ(layout.refresh_x, c.refresh_x) << c.available;
    EXPECT_FLOAT_EQ(layout.wrap_x, c.wrap_x) << c.available;
  }
}

// The left and right extents of the vertices of the last frame drawn in `colour`.
std::pair<float, float> x_extent(ImU32 colour) {
  const std::vector<ImVec2> points = HeadlessImGui::vertices_of(colour);
  float lo = 1e9f, hi = -1e9f;
  for (const ImVec2& p : points) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  return {lo, hi};
}

TEST(DrawLeaderboard, LongStatusTextWrapsBeforeTheRefreshButton) {
  AppState app("/nonexistent/history.json", test_support::test_profile());
  set_submit_status(app.leaderboard,
                    "Submit error: HttpSendRequest failed: Couldn't connect to server");
  HeadlessImGui ui(ImVec2(320, 500));
  const auto draw = [&] { draw_leaderboard(app); };
  ui.settle(draw);
  const float text_right = x_extent(ImGui::ColorConvertFloat4ToU32(kStatusErrorRed)).second;
  const std::vector<ImVec2> text =
      HeadlessImGui::vertices_of(ImGui::ColorConvertFloat4ToU32(kStatusErrorRed));
  ASSERT_FALSE(text.empty());
  const auto [button_left, button_right] = x_extent(ImGui::GetColorU32(ImGuiCol_Button));
  ASSERT_LT(button_left, button_right) << "the Refresh button is drawn";
  EXPECT_LT(text_right, button_left) << "the text ends before the button";
  // The whole text is still there, on more than one line.
  float top = 1e9f, bottom = -1e9f;
  for (const ImVec2& p : text) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  EXPECT_GT(bottom - top, 1.5f * ImGui::GetTextLineHeight());
}

TEST(DrawLeaderboard, ThisMachinesLongNameWrapsLikeTheOthers) {
  AppState app("/nonexistent/history.json", test_support::test_profile());
  app.sysinfo.cpu_name = "AMD Ryzen Threadripper PRO 7995WX 96-Cores with a very long name";
  app.leaderboard.store_fetch_reply("single", R"({"leaderboard":[
      {"cpu":"AMD Ryzen Threadripper PRO 7995WX 96-Cores with a very long name","avg_score":900,
       "runs":3}]})");
  HeadlessImGui ui(ImVec2(320, 500));
  ui.settle([&] { draw_leaderboard(app); });
  const std::vector<ImVec2> name =
      HeadlessImGui::vertices_of(ImGui::ColorConvertFloat4ToU32(kAccent));
  ASSERT_FALSE(name.empty());
  const std::vector<ImVec2> row = HeadlessImGui::rect_centres(IM_COL32(0, 212, 170, 32));
  ASSERT_EQ(row.size(), 1u);
  // The name stays left of the score column and takes more than one line of the row.
  EXPECT_LT(x_extent(ImGui::ColorConvertFloat4ToU32(kAccent)).second, 320 - 60 - 40)
      << "the name runs into the score column";
  float top = 1e9f, bottom = -1e9f;
  for (const ImVec2& p : name) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  EXPECT_GT(bottom - top, 1.5f * ImGui::GetTextLineHeight());
}

}  // namespace
}  // namespace tarnwick::ui
