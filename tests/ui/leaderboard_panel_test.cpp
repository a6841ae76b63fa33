#include "ui/leaderboard_panel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "tests/support/eventually.h"
#include "tests/support/nowhere_endpoint.h"
#include "tests/ui/colour.h"
#include "tests/ui/headless_imgui.h"
#include "tests/ui/test_profile.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_driver.h"
#include "ui/theme.h"

namespace tarnwick::ui {
namespace {

using test_support::HeadlessImGui;
using test_support::rgba;

SubmitStatus done(SubmitOutcome::Kind kind, std::string detail) {
  return {SubmitStatus::Kind::done,
          SubmitOutcome{kind, Submission{"CPU", RunType::single, 1234, 1}, std::move(detail)}};
}

TEST(StatusLine, ASubmissionShowsRedWhenItEndedInAnErrorAndGreyOtherwise) {
  const struct {
    const char* what;
    SubmitStatus submit;
    const char* text;
    bool red;
  } cases[] = {
      {"under way", {SubmitStatus::Kind::submitting, {}}, "Submitting...", false},
      {"accepted", done(SubmitOutcome::Kind::accepted, ""), "Submitted OK (single 1234)", false},
      {"refused", done(SubmitOutcome::Kind::refused, R"({"ok":false, "error":"x"})"),
       R"(Submit error: Server rejected: {"ok":false, "error":"x"})", true},
      {"failed", done(SubmitOutcome::Kind::failed, "HttpSendRequest failed"),
       "Submit error: HttpSendRequest failed", true},
      // The colour follows how it ended, not the words of the reason.
      {"failed without the word", done(SubmitOutcome::Kind::failed, "HTTP 400"),
       "Submit error: HTTP 400", true},
  };
  for (const auto& c : cases) {
    LeaderboardStatus status;
    status.submit = c.submit;
    const StatusLine line = status_line(status);
    EXPECT_EQ(line.kind, StatusLine::Kind::submit_status) << c.what;
    EXPECT_EQ(line.text, c.text) << c.what;
    EXPECT_EQ(rgba(line.colour), rgba(c.red ? kStatusErrorRed : kLabelGrey)) << c.what;
  }
}

TEST(StatusLine, LoadingThenSubmissionThenFetchErrorThenNothing) {
  LeaderboardClient client(test_support::nowhere_endpoint());
  EXPECT_EQ(status_line(client.status()).kind, StatusLine::Kind::none);

  // A failed fetch shows its message in dark red.
  client.store_fetch_reply(RunType::single, "not json");
  const std::string fetch_error = client.status().fetch_error;
  ASSERT_FALSE(fetch_error.empty());
  StatusLine line = status_line(client.status());
  EXPECT_EQ(line.kind, StatusLine::Kind::fetch_error);
  EXPECT_EQ(line.text, fetch_error);
  EXPECT_EQ(rgba(line.colour), rgba(kFetchErrorRed));

  // A good fetch of the other board clears the shared error text.
  client.store_fetch_reply(RunType::multi, R"({"leaderboard":[]})");
  EXPECT_EQ(status_line(client.status()).kind, StatusLine::Kind::none);
  client.store_fetch_reply(RunType::multi, "{");

  // Once a submission has run its status hides the fetch error.
  LeaderboardStatus status = client.status();
  status.submit = done(SubmitOutcome::Kind::failed, "HttpSendRequest failed");
  EXPECT_EQ(status_line(status).kind, StatusLine::Kind::submit_status);

  // Any request in flight replaces both texts.
  status.pending_requests = 1;
  line = status_line(status);
  EXPECT_EQ(line.kind, StatusLine::Kind::loading);
  EXPECT_EQ(line.text, "Loading...");
  EXPECT_EQ(rgba(line.colour), rgba(kAccent));
}

TEST(DrawLeaderboard, HighlightsEveryRowOfThisProcessorAndNoOther) {
  AppState app("/nonexistent/history.json", test_support::test_profile());
  app.sysinfo.cpu_name = "Own CPU";
  app.leaderboard.store_fetch_reply(RunType::single, R"({"leaderboard":[
      {"cpu":"Own CPU","avg_score":900,"runs":3},
      {"cpu":"own cpu","avg_score":850,"runs":2},
      {"cpu":"Own CPU ","avg_score":820,"runs":2},
      {"cpu":"Other CPU","avg_score":810,"runs":5},
      {"cpu":"Own CPU","avg_score":800,"runs":1}]})");
  ASSERT_EQ(app.leaderboard.board(RunType::single).size(), 5u);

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
  app.leaderboard.store_fetch_reply(RunType::single, R"({"leaderboard":[
      {"cpu":"Own CPU","avg_score":900,"runs":3},
      {"cpu":"Other CPU","avg_score":810,"runs":5}]})");
  app.leaderboard.store_fetch_reply(RunType::multi, R"({"leaderboard":[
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
  // The parser's message of a board that is not JSON: a long line.
  app.leaderboard.store_fetch_reply(RunType::single, "not json");
  HeadlessImGui ui(ImVec2(320, 500));
  const auto draw = [&] { draw_leaderboard(app); };
  ui.settle(draw);
  const float text_right = x_extent(ImGui::ColorConvertFloat4ToU32(kFetchErrorRed)).second;
  const std::vector<ImVec2> text =
      HeadlessImGui::vertices_of(ImGui::ColorConvertFloat4ToU32(kFetchErrorRed));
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

// A server that takes connections and never answers: a request to it stays in flight until the
// server is closed.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(); }
  // Refuses what waits: the requests fail at once.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  Endpoint endpoint() const { return Endpoint{"127.0.0.1", port_, ""}; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The panel only reports the click on Refresh: the run driver fetches both boards before the
// next frame is drawn.
TEST(DrawLeaderboard, RefreshIsPerformedByTheDriverBeforeTheNextFrame) {
  SilentServer server;
  RunProfile profile = test_support::test_profile();
  profile.leaderboard = server.endpoint();
  AppState app("/nonexistent/history.json", profile);
  HeadlessImGui ui(ImVec2(320, 500));
  const auto draw = [&] { draw_leaderboard(app); };
  ui.settle(draw);
  const std::vector<ImVec2> face = HeadlessImGui::vertices_of(ImGui::GetColorU32(ImGuiCol_Button));
  ASSERT_FALSE(face.empty()) << "the Refresh button is drawn";
  ImVec2 low(1e9f, 1e9f), high(-1e9f, -1e9f);
  for (const ImVec2& p : face) {
    low = ImVec2(std::min(low.x, p.x), std::min(low.y, p.y));
    high = ImVec2(std::max(high.x, p.x), std::max(high.y, p.y));
  }
  ui.click(ImVec2((low.x + high.x) / 2, (low.y + high.y) / 2), draw);
  // A fetch keeps its worker thread from its start until the next request or shutdown.
  EXPECT_EQ(app.leaderboard.worker_counts().kept, 0u) << "nothing fetched while drawing";

  step_run_driver(app);
  EXPECT_EQ(app.leaderboard.worker_counts().kept, 2u) << "both boards, before the next frame";
  EXPECT_TRUE(test_support::eventually([&] { return app.leaderboard.pending_requests() == 2; },
                                       std::chrono::seconds(10)))
      << "both in flight";
  step_run_driver(app);
  EXPECT_EQ(app.leaderboard.worker_counts().kept, 2u) << "the click is performed once";
  server.close();
  app.leaderboard.shutdown();
  EXPECT_EQ(app.leaderboard.pending_requests(), 0);
}

TEST(DrawLeaderboard, ThisMachinesLongNameWrapsLikeTheOthers) {
  AppState app("/nonexistent/history.json", test_support::test_profile());
  app.sysinfo.cpu_name = "AMD Ryzen Threadripper PRO 7995WX 96-Cores with a very long name";
  app.leaderboard.store_fetch_reply(RunType::single, R"({"leaderboard":[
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
