// The web page as a person sees it: the real server on loopback, loaded in headless Chromium.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/server/headless_chromium.h"
#include "tests/server/loopback_server.h"

namespace tarnwick::server {
namespace {

using nlohmann::json;
using test_support::HeadlessChromium;
using test_support::LoopbackServer;
using test_support::LoopbackSettings;
using test_support::submission_body;

constexpr auto kWait = std::chrono::seconds(20);

// The rows of the board shown, as [place, cpu, score, runs] texts.
constexpr const char* kShownRows =
    "[...document.querySelectorAll('main tbody tr')].map(r => [...r.cells].map(c => "
    "c.textContent))";

// The server over plain HTTP (the browser does not know the test CA), fed through its API from
// one address, counting every result at once as the local board does (the rows the page shows
// are all confirmed).
class PageInBrowser : public testing::Test {
 protected:
  explicit PageInBrowser(int64_t rows = 100)
      : server_(LoopbackSettings{ApiSettings{rows, 0, 0}, false, false, "", 1}),
        client_("127.0.0.1", server_.port()) {}

  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + target;
  }

  void submit(const std::string& cpu, const std::string& type, int score) {
    const auto reply =
        client_.Post("/api.php", submission_body(cpu, score, type == "single" ? 1 : 8, type),
                     "application/json");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->body, R"({"ok":true})") << cpu;
  }

  // The API's board as the page would show it: [place, cpu, score, runs], numbers as the page
  // writes them.
  json api_rows(const std::string& type) {
    const auto reply = client_.Get("/api.php?type=" + type);
    EXPECT_TRUE(reply);
    json rows = json::array();
    int place = 0;
    const json board = json::parse(reply->body);
    for (const json& row : board["leaderboard"]) {
      rows.push_back({std::to_string(++place), row["cpu"], thousands(row["avg_score"]),
                      thousands(row["runs"])});
    }
    return rows;
  }

  static std::string thousands(int64_t number) {
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
  }

  LoopbackServer server_;
  httplib::Client client_;
};

class SmallBoardInBrowser : public PageInBrowser {
 protected:
  SmallBoardInBrowser() : PageInBrowser(4) {}
};

TEST_F(PageInBrowser, BothBoardsShowTheApiRowsAndSwitch) {
  submit("AMD Ryzen 9 7950X", "single", 2100);
  submit("AMD Ryzen 9 7950X", "single", 2104);
  submit("Intel Core i9-13900K", "single", 2300);
  submit("Apple M2", "single", 1900);
  submit("Core\u2122 \u00e9t\u00e9 \u30c6\u30b9\u30c8", "single", 1000);
  submit("AMD EPYC 9654", "multi", 1234567);
  submit("Intel Xeon w9-3495X", "multi", 900000);

  HeadlessChromium browser;
  browser.navigate(url("/"));
  EXPECT_EQ(browser.evaluate(kShownRows), api_rows("single"));
  EXPECT_EQ(browser.evaluate("document.querySelector('nav a[aria-current]').textContent"),
            "Single-Core");
  // The window's look: near-black ground, teal for the single-core board.
  EXPECT_EQ(browser.evaluate("getComputedStyle(document.body).backgroundColor"), "rgb(13, 13, 13)");
  EXPECT_EQ(browser.evaluate(
                "getComputedStyle(document.querySelector('nav a[aria-current]')).backgroundColor"),
            "rgb(0, 212, 170)");
  EXPECT_EQ(browser.evaluate("getComputedStyle(document.querySelector('td.score')).color"),
            "rgb(0, 212, 170)");

  // The other board is one click away, in orange.
  browser.click_and_wait("nav a.multi");
  ASSERT_TRUE(
      browser.wait_until("location.search === '?type=multi' && "
                         "document.readyState === 'complete'",
                         kWait));
  EXPECT_EQ(browser.evaluate(kShownRows), api_rows("multi"));
  EXPECT_EQ(browser.evaluate(kShownRows)[0][2], "1,234,567");
  EXPECT_EQ(browser.evaluate(
                "getComputedStyle(document.querySelector('nav a[aria-current]')).backgroundColor"),
            "rgb(255, 107, 53)");

  const std::string png = browser.screenshot_png();
  ASSERT_EQ(png.substr(1, 3), "PNG");
  std::ofstream(std::string(TARNWICK_SCREENSHOT_DIR) + "/leaderboard-page-multi.png",
                std::ios::binary)
      << png;
  EXPECT_TRUE(browser.dialogs().empty());
}

TEST_F(SmallBoardInBrowser, SearchAsYouTypeCoversTheWholeBoard) {
  // Ten processors on a board that shows four: the ones searched for are far below the top.
  const char* names[] = {"Alpha 1", "Alpha 2", "Alpha 3",  "Alpha 4",    "Alpha 5",
                         "Alpha 6", "Alpha 7", "Zen Slow", "zen slower", "Alpha 8"};
  for (int i = 0; i < 10; ++i) submit(names[i], "single", 1000 - i * 10);
  submit("Zen Multi", "multi", 5000);

  HeadlessChromium browser;
  browser.navigate(url("/"));
  ASSERT_TRUE(browser.wait_until("document.documentElement.dataset.search === 'live'", kWait));
  EXPECT_EQ(browser.evaluate(kShownRows).size(), 4u);
  EXPECT_EQ(browser.evaluate("document.querySelector('p.more') !== null"), true);

  browser.evaluate("document.getElementById('cpu').focus()");
  browser.type_text("ZEN");
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('main tbody tr').length === 2", kWait))
      << browser.evaluate(kShownRows).dump();
  EXPECT_EQ(browser.evaluate(kShownRows),
            (json{{"8", "Zen Slow", "930", "1"}, {"9", "zen slower", "920", "1"}}));
  // The address now links to what is shown, and so do the board links.
  EXPECT_EQ(browser.evaluate("location.search"), "?type=single&cpu=ZEN");
  EXPECT_EQ(browser.evaluate("document.querySelector('nav a.multi').getAttribute('href')"),
            "/?type=multi&cpu=ZEN");

  browser.type_text(" slower");
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('main tbody tr').length === 1", kWait));
  EXPECT_EQ(browser.evaluate(kShownRows), (json{{"9", "zen slower", "920", "1"}}));

  // Cut to two letters, too short to search: the top of the board again.
  browser.evaluate(
      "const input = document.getElementById('cpu'); input.value = 'ze'; "
      "input.dispatchEvent(new Event('input'))");
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('main tbody tr').length === 4", kWait));
  EXPECT_EQ(browser.evaluate("location.search"), "?type=single");
  EXPECT_EQ(browser.evaluate("document.getElementById('cpu').value"), "ze");

  // The shared address opens the same search; the other board keeps it.
  browser.navigate(url("/?type=multi&cpu=zen"));
  EXPECT_EQ(browser.evaluate(kShownRows), (json{{"1", "Zen Multi", "5,000", "1"}}));
  EXPECT_EQ(browser.evaluate("document.getElementById('cpu').value"), "zen");
  EXPECT_TRUE(browser.dialogs().empty());
}

TEST_F(SmallBoardInBrowser, WorksWithJavaScriptDisabled) {
  for (int i = 0; i < 6; ++i) submit("Chip " + std::to_string(i), "single", 100 + i);
  submit("Chip multi", "multi", 700);

  HeadlessChromium browser;
  browser.set_javascript(false);
  browser.navigate(url("/"));
  // The page's script did not run, and the board is there all the same.
  EXPECT_EQ(browser.evaluate("document.documentElement.dataset.search === undefined"), true);
  EXPECT_EQ(browser.evaluate(kShownRows), api_rows("single"));

  // The form: type a name and press Enter.
  browser.evaluate("document.getElementById('cpu').focus()");
  browser.type_text("chip 1");
  browser.press_enter_and_wait();
  EXPECT_EQ(browser.evaluate("location.search"), "?type=single&cpu=chip+1");
  EXPECT_EQ(browser.evaluate(kShownRows), (json{{"5", "Chip 1", "101", "1"}}));

  // A name below the four shown is found as well.
  browser.navigate(url("/?cpu=Chip+0"));
  EXPECT_EQ(browser.evaluate(kShownRows), (json{{"6", "Chip 0", "100", "1"}}));

  // Links switch boards.
  browser.navigate(url("/?type=multi"));
  EXPECT_EQ(browser.evaluate(kShownRows), api_rows("multi"));
  EXPECT_EQ(browser.evaluate("document.documentElement.dataset.search === undefined"), true);
}

TEST_F(PageInBrowser, MarkupInNamesIsShownAsTextAndNeverRuns) {
  const std::vector<std::string> names = {
      "<script>alert(1)</script>",
      "\"><img src=x onerror=alert(2)>",
      "<img src=x onerror=\"document.title='owned'\">",
      "</td></tr></table><script>alert(3)</script>",
      "' autofocus onfocus='alert(4)",
      "&lt;b&gt;not bold&lt;/b&gt;",
      "<svg onload=alert(5)>",
  };
  for (size_t i = 0; i < names.size(); ++i) {
    submit(names[i], "single", 1000 - static_cast<int>(i));
  }

  HeadlessChromium browser;
  browser.navigate(url("/"));
  ASSERT_TRUE(browser.wait_until("document.documentElement.dataset.search === 'live'", kWait));
  json shown = json::array();
  for (const json& row : browser.evaluate(kShownRows)) shown.push_back(row[1]);
  EXPECT_EQ(shown, json(names));
  // No element came from a name: one script (the page's own), no images, no SVG.
  EXPECT_EQ(browser.evaluate("document.scripts.length"), 1);
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('img, svg, main script').length"), 0);
  EXPECT_EQ(browser.evaluate("document.title"), "Tarnwick leaderboard: Single-Core");

  // The same names as a search, typed and in the address.
  browser.evaluate("document.getElementById('cpu').focus()");
  browser.type_text("\"><img src=x onerror=alert(2)>");
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('main tbody tr').length === 1", kWait));
  EXPECT_EQ(browser.evaluate(kShownRows)[0][1], names[1]);
  browser.navigate(url("/?cpu=%3Cscript%3Ealert(1)%3C%2Fscript%3E"));
  EXPECT_EQ(browser.evaluate("document.getElementById('cpu').value"), names[0]);
  EXPECT_EQ(browser.evaluate(kShownRows)[0][1], names[0]);
  browser.navigate(url("/?cpu=%22%3E%3Cimg+src%3Dx+onerror%3Dalert(6)%3E"));
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('img').length"), 0);

  // Nothing ran: no dialog at any point.
  EXPECT_TRUE(browser.dialogs().empty());
  EXPECT_EQ(browser.evaluate("document.title"), "Tarnwick leaderboard: Single-Core");
}

TEST_F(PageInBrowser, ScreenshotOfTheSingleCoreBoard) {
  const struct {
    const char* cpu;
    int score;
    int runs;
  } rows[] = {
      {"AMD Ryzen 9 7950X 16-Core Processor", 2131, 14},
      {"13th Gen Intel(R) Core(TM) i9-13900K", 2098, 22},
      {"Apple M2 Pro", 1984, 9},
      {"AMD Ryzen 7 7800X3D 8-Core Processor", 1876, 31},
      {"12th Gen Intel(R) Core(TM) i7-12700K", 1755, 17},
      {"AMD Ryzen 5 5600X 6-Core Processor", 1512, 40},
      {"Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", 1203, 12},
      {"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", 811, 5},
  };
  for (const auto& row : rows) {
    for (int i = 0; i < row.runs; ++i) server_.store().add({row.cpu, "single", row.score, 1});
  }
  HeadlessChromium browser(1000, 700);
  browser.navigate(url("/"));
  ASSERT_TRUE(browser.wait_until("document.fonts.status === 'loaded'", kWait));
  const std::string png = browser.screenshot_png();
  ASSERT_EQ(png.substr(1, 3), "PNG");
  std::ofstream(std::string(TARNWICK_SCREENSHOT_DIR) + "/leaderboard-page.png", std::ios::binary)
      << png;
  EXPECT_EQ(browser.evaluate(kShownRows).size(), std::size(rows));
}

}  // namespace
}  // namespace tarnwick::server
