#include "ui/leaderboard_panel.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/app_state.h"
#include "tests/ui/colour.h"
#include "tests/ui/headless_imgui.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace tarnwick::ui {
namespace {

using testing::HeadlessImGui;
using testing::rgba;

// Nothing listens on the discard port: a request made by mistake fails at once.
Endpoint nowhere() {
  Endpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = 9;
  return endpoint;
}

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
  LeaderboardClient client(nowhere());
  EXPECT_EQ(read_status_line(client).kind, StatusLine::Kind::kNone);

  // A failed fetch shows its message in dark red.
  client.store_fetch_reply("single", "not json");
  const std::string fetch_error = client.copy_fetch_error();
  ASSERT_FALSE(fetch_error.empty());
  StatusLine line = read_status_line(client);
  EXPECT_EQ(line.kind, StatusLine::Kind::kFetchError);
  EXPECT_EQ(line.text, fetch_error);
  EXPECT_EQ(rgba(line.colour), rgba(kFetchErrorRed));

  // A good fetch of the other board clears the shared error text.
  client.store_fetch_reply("multi", R"({"leaderboard":[]})");
  EXPECT_EQ(read_status_line(client).kind, StatusLine::Kind::kNone);
  client.store_fetch_reply("multi", "{");

  // Once a submission has run its status hides the fetch error: red with "error", else grey.
  set_submit_status(client, "Submit error: HttpSendRequest failed");
  line = read_status_line(client);
  EXPECT_EQ(line.kind, StatusLine::Kind::kSubmitStatus);
  EXPECT_EQ(line.text, "Submit error: HttpSendRequest failed");
  EXPECT_EQ(rgba(line.colour), rgba(kStatusErrorRed));
  set_submit_status(client, "Submitted OK (single 1234)");
  line = read_status_line(client);
  EXPECT_EQ(line.text, "Submitted OK (single 1234)");
  EXPECT_EQ(rgba(line.colour), rgba(kLabelGrey));

  // Any request in flight replaces both texts.
  client.pending_requests.store(1);
  line = read_status_line(client);
  EXPECT_EQ(line.kind, StatusLine::Kind::kLoading);
  EXPECT_EQ(line.text, "Loading...");
  EXPECT_EQ(rgba(line.colour), rgba(kAccent));
  client.pending_requests.store(0);
}

TEST(OwnRow, SameBytesOnly) {
  const std::string own = "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz";
  const struct {
    std::string row_cpu;
    std::string own_cpu;
    bool own;
  } cases[] = {
      {own, own, true},
      {"", "", true},
      {"intel(r) core(tm) i7-9700k cpu @ 3.60ghz", own, false},
      {own + " ", own, false},
      {" " + own, own, false},
      {own, "", false},
      {std::string("A\0B", 3), std::string("A\0C", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_row(LeaderboardEntry{c.row_cpu, 1, 1}, c.own_cpu), c.own)
        << '"' << c.row_cpu << "\" vs \"" << c.own_cpu << '"';
  }
}

TEST(DrawLeaderboard, HighlightsEveryRowOfThisProcessorAndNoOther) {
  AppState app("/nonexistent/history.json", nowhere());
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

}  // namespace
}  // namespace tarnwick::ui
