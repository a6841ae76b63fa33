// Reads of the boards under load: the unsearched boards served from memory until the next write,
// 304s without a query, searches bounded per address and in length, reads cut off by their
// budget, and reads that go on while another process holds the write lock.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/leaderboard_api.h"
#include "server/sqlite_store.h"
#include "server/url.h"
#include "tests/server/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono;
using test_support::LoopbackServer;
using test_support::LoopbackSettings;
using test_support::TempFolder;

constexpr int kTimeScale = TARNWICK_TEST_TIME_SCALE;

// A SQLite store that counts the reads reaching it.
class CountingStore final : public ResultStore {
 public:
  explicit CountingStore(const std::string& path) : inner_(path) {}

  void add(const Submission& submission) override { inner_.add(submission); }
  std::vector<BoardRow> board(const std::string& type, int64_t limit) override {
    ++reads;
    return inner_.board(type, limit);
  }
  std::vector<RankedRow> search(const std::string& type, const std::string& text,
                                int64_t limit) override {
    ++reads;
    return inner_.search(type, text, limit);
  }
  int64_t remove(const std::string& cpu_name, const std::optional<std::string>& type) override {
    return inner_.remove(cpu_name, type);
  }
  std::vector<StoredResult> list(const ResultQuery& query) override { return inner_.list(query); }
  int64_t remove_flood(const std::string& address_hash, int64_t since) override {
    return inner_.remove_flood(address_hash, since);
  }
  WriteCounts write_counts() const override { return inner_.write_counts(); }
  uint64_t generation() const override { return inner_.generation(); }
  std::vector<Submission> all_results() override { return inner_.all_results(); }

  std::atomic<int> reads{0};

 private:
  SqliteStore inner_;
};

// A GET of `target` ("/?type=multi&cpu=x") from `address`.
ApiRequest get(const std::string& target, const std::string& address = "192.0.2.1") {
  ApiRequest request;
  request.method = "GET";
  request.path = target_path(target);
  request.type = query_value(target, "type");
  if (const size_t mark = target.find('?'); mark != std::string::npos) {
    request.query = target.substr(mark + 1);
  }
  request.client_address = address;
  return request;
}

std::string header(const ApiReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return "";
}

// Only a write ends a cached board in these tests.
ApiSettings long_cache() {
  ApiSettings settings;
  settings.board_cache_ms = 3'600'000;
  return settings;
}

TEST(ReplyCache, AnEntryHoldsWhileTheGenerationIsTheSameAndForItsAgeAtMost) {
  using Entry = ReplyCache::Entry;
  ReplyCache cache(seconds(5));
  const auto t0 = ReplyCache::Clock::now();
  const auto kept = std::make_shared<Entry>();
  cache.keep("page single", 3, t0, kept);
  EXPECT_EQ(cache.find("page single", 3, t0 + seconds(4)), kept);
  EXPECT_EQ(cache.find("page single", 3, t0 + seconds(6)), nullptr);  // others may have written
  EXPECT_EQ(cache.find("page single", 4, t0 + seconds(1)), nullptr);  // written since
  EXPECT_EQ(cache.find("page multi", 3, t0), nullptr);

  // A read that began earlier, or at an older generation, and ended later does not replace it.
  cache.keep("page single", 3, t0 - seconds(1), std::make_shared<Entry>());
  cache.keep("page single", 2, t0 + seconds(1), std::make_shared<Entry>());
  EXPECT_EQ(cache.find("page single", 3, t0 + seconds(2)), kept);
  const auto newer = std::make_shared<Entry>();
  cache.keep("page single", 4, t0 + seconds(1), newer);
  EXPECT_EQ(cache.find("page single", 4, t0 + seconds(2)), newer);
}

TEST(BoardReads, UnsearchedBoardsAreServedFromMemoryUntilTheNextWrite) {
  TempFolder dir;
  CountingStore store(dir.file("lb.db"));
  store.add({"Ryzen", "single", 1000, 1});
  LeaderboardApi api(store, long_cache());
  const std::string targets[] = {"/api.php?type=single", "/?type=single"};

  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const int before = store.reads;
    EXPECT_FALSE(api.reply_without_store(get(target)));  // not read yet: the store is needed
    const ApiReply first = api.handle(get(target));
    ASSERT_EQ(first.status, 200);
    EXPECT_NE(first.body.find("Ryzen"), std::string::npos);
    EXPECT_EQ(store.reads, before + 1);
    // Asked again, by the event loop or a worker: the same reply, no query.
    const auto again = api.reply_without_store(get(target));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, first.body);
    EXPECT_EQ(api.handle(get(target)).body, first.body);
    EXPECT_EQ(store.reads, before + 1);
  }

  // Each write (a submission, a removal) is seen by the next read of either board, which is
  // then cached again.
  const auto after_write = [&](const std::string& name, bool shown) {
    for (const std::string& target : targets) {
      SCOPED_TRACE(target + " after a write of " + name);
      const int before = store.reads;
      EXPECT_EQ(api.handle(get(target)).body.find(name) != std::string::npos, shown);
      EXPECT_EQ(api.handle(get(target)).body.find(name) != std::string::npos, shown);
      EXPECT_EQ(store.reads, before + 1);
    }
  };
  store.add({"Xeon", "single", 1500, 1});
  after_write("Xeon", true);
  store.remove("Xeon", std::nullopt);
  after_write("Xeon", false);
}

TEST(BoardReads, APageTheClientHoldsIs304WithoutAQuery) {
  TempFolder dir;
  CountingStore store(dir.file("lb.db"));
  store.add({"Ryzen", "multi", 20000, 16});
  LeaderboardApi api(store, long_cache());
  const ApiReply page = api.handle(get("/?type=multi"));
  const std::string tag = header(page, "ETag");
  ASSERT_FALSE(tag.empty());

  ApiRequest conditional = get("/?type=multi");
  conditional.if_none_match = tag;
  const int reads = store.reads;
  const auto not_modified = api.reply_without_store(conditional);
  ASSERT_TRUE(not_modified);
  EXPECT_EQ(not_modified->status, 304);
  EXPECT_EQ(not_modified->body, "");
  EXPECT_EQ(header(*not_modified, "ETag"), tag);
  EXPECT_EQ(api.handle(conditional).status, 304);
  EXPECT_EQ(store.reads, reads);

  // A write to the other board: the page is read again, its bytes and tag are the same.
  store.add({"Xeon", "single", 1500, 1});
  EXPECT_EQ(api.handle(conditional).status, 304);
  EXPECT_EQ(store.reads, reads + 1);
  // A write to this board: the new page with a new tag.
  store.add({"Xeon", "multi", 30000, 32});
  const ApiReply changed = api.handle(conditional);
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.body.find("Xeon"), std::string::npos);
  EXPECT_NE(header(changed, "ETag"), tag);
}

TEST(BoardReads, SearchesNeedThreeCharactersAndAreLimitedPerAddress) {
  TempFolder dir;
  CountingStore store(dir.file("lb.db"));
  store.add({"Ryzen 5 \u00e9\u00e9z", "single", 1000, 1});
  {
    ApiSettings unlimited;
    unlimited.search_burst = 0;
    LeaderboardApi api(store, unlimited);
    const struct {
      std::string query;
      int status;
    } cases[] = {
        {"cpu=ab", 400},
        {"cpu=+a+", 400},            // spaces around do not count
        {"cpu=%C3%A9%C3%A9", 400},   // two letters in four bytes
        {"cpu=%C3%A9%C3%A9z", 200},  // three letters
        {"cpu=ryz", 200},
        {"type=single&cpu=", 200},  // no search: the top of the board
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.query);
      const int before = store.reads;
      const ApiReply reply = api.handle(get("/?" + c.query));
      EXPECT_EQ(reply.status, c.status);
      EXPECT_EQ(reply.content_type, "text/html; charset=utf-8");
      if (c.status == 400) {
        EXPECT_NE(reply.body.find("a search needs at least 3 characters of a processor name"),
                  std::string::npos)
            << reply.body;
        EXPECT_EQ(store.reads, before);
      } else {
        EXPECT_NE(reply.body.find("Ryzen 5"), std::string::npos);
      }
    }
  }

  ApiSettings limited;
  limited.search_burst = 3;
  limited.searches_per_second = 1.0 / 3600;
  LeaderboardApi api(store, limited);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api.handle(get("/?cpu=ryzen", "198.51.100.7")).status, 200);
  const int reads = store.reads;
  const auto refused = api.reply_without_store(get("/?cpu=ryzen", "198.51.100.7"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_GT(refused->retry_after, 0);
  EXPECT_EQ(refused->content_type, "text/html; charset=utf-8");
  EXPECT_NE(refused->body.find("too many searches from this address"), std::string::npos);
  EXPECT_EQ(api.handle(get("/?cpu=ryzen", "198.51.100.7")).status, 429);
  EXPECT_EQ(store.reads, reads);
  // The board itself, and searches from elsewhere, are not held back.
  EXPECT_EQ(api.handle(get("/?type=single", "198.51.100.7")).status, 200);
  EXPECT_EQ(api.handle(get("/?cpu=ryzen", "198.51.100.8")).status, 200);
}

TEST(BoardReads, AReadPastItsBudgetIsCutOff) {
  TempFolder dir;
  const std::string path = dir.file("lb.db");
  { SqliteStore create(path); }
  // 50,000 processors: a search that matches none of them passes over every one.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < 50000) INSERT INTO results "
                         "(cpu_name, type, score, threads, submitted_at, name_key) "
                         "SELECT 'Chip ' || i, 'single', i, 1, 0, 'Chip ' || i FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  // One read connection: the second read gets it back after the first was cut off.
  SqliteStore hasty(path, 1, milliseconds(1));
  for (int i = 0; i < 2; ++i) {
    const auto start = steady_clock::now();
    try {
      hasty.search("single", "no such processor", 10);
      ADD_FAILURE() << "the search ran to its end";
    } catch (const StoreUnavailable& e) {
      EXPECT_NE(std::string(e.what()).find("interrupted"), std::string::npos) << e.what();
    }
    EXPECT_LT(steady_clock::now() - start, milliseconds(500 * kTimeScale));
  }
  // Through the page: 503 with the reason and a time to come back.
  ApiSettings unlimited;
  unlimited.search_burst = 0;
  LeaderboardApi api(hasty, unlimited);
  const ApiReply page = api.handle(get("/?cpu=no+such+processor"));
  EXPECT_EQ(page.status, 503);
  EXPECT_EQ(page.retry_after, 5);
  EXPECT_NE(page.body.find("unavailable"), std::string::npos);

  // Given time, the same reads end.
  SqliteStore patient(path, 1, seconds(60));
  EXPECT_TRUE(patient.search("single", "no such processor", 10).empty());
  EXPECT_EQ(patient.search("single", "Chip 49999", 10).size(), 1u);
}

TEST(BoardReads, BoardsAreReadWhileAnotherProcessHoldsTheWriteLock) {
  LoopbackSettings settings;
  settings.https = false;
  settings.api.search_burst = 0;
  LoopbackServer server(settings, [](HttpSettings& http) { http.threads = 2; });
  if (server.database_file().empty()) GTEST_SKIP() << "the lock held here is SQLite's";
  server.store().add({"Ryzen", "single", 1000, 1});
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(seconds(2 * kTimeScale));
  const auto first_board = client.Get("/api.php?type=single");
  const auto first_page = client.Get("/?type=single");
  ASSERT_TRUE(first_board && first_page);
  ASSERT_EQ(first_board->status, 200);
  const std::string tag = first_page->get_header_value("ETag");

  // Another process (the remove command, say) writes and holds the lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(server.database_file().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "BEGIN IMMEDIATE; INSERT INTO results (cpu_name, type, score, threads, "
                         "submitted_at, name_key) VALUES ('Outside', 'single', 2000, 1, 0, "
                         "'Outside')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Two submissions wait for that lock, each holding one of the two workers.
  std::atomic<int> stored{0};
  std::vector<std::thread> submitters;
  for (int i = 0; i < 2; ++i) {
    submitters.emplace_back([&, i] {
      httplib::Client submitter("127.0.0.1", server.port());
      submitter.set_read_timeout(seconds(30 * kTimeScale));
      const auto reply = submitter.Post(
          "/api.php", test_support::submission_body("Sub " + std::to_string(i), 150, 1, "single"),
          "application/json");
      if (reply && reply->status == 200 && reply->body == R"({"ok":true})") ++stored;
    });
  }
  // Until a search (which needs a worker) goes unanswered, the workers are not both held yet.
  const auto deadline = steady_clock::now() + seconds(3 * kTimeScale);
  while (steady_clock::now() < deadline) {
    httplib::Client probe("127.0.0.1", server.port());
    probe.set_read_timeout(milliseconds(300));
    if (!probe.Get("/?type=single&cpu=nothing+here")) break;
  }

  // The boards, the page and its 304 come meanwhile, as committed before the lock was taken;
  // so do the store's own reads.
  for (int i = 0; i < 3; ++i) {
    const auto board = client.Get("/api.php?type=single");
    ASSERT_TRUE(board) << "no board while the lock is held";
    EXPECT_EQ(board->status, 200);
    EXPECT_EQ(board->body, first_board->body);
    const auto page = client.Get("/?type=single", {{"If-None-Match", tag}});
    ASSERT_TRUE(page) << "no page while the lock is held";
    EXPECT_EQ(page->status, 304);
  }
  EXPECT_EQ(server.store().search("single", "ryz", 10).size(), 1u);
  EXPECT_EQ(server.store().board("single", 10).size(), 1u);

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  for (auto& submitter : submitters) submitter.join();
  EXPECT_EQ(stored, 2);
  const auto board = client.Get("/api.php?type=single");
  ASSERT_TRUE(board);
  for (const char* name : {"Outside", "Sub 0", "Sub 1", "Ryzen"}) {
    EXPECT_NE(board->body.find(name), std::string::npos) << board->body;
  }
}

TEST(BoardReads, AConnectionToldToSlowDownIsReadAgainOnlyAfterAPause) {
  LoopbackSettings settings;
  settings.https = false;
  settings.api.search_burst = 1;
  settings.api.searches_per_second = 1.0 / 3600;
  LoopbackServer server(settings);
  server.store().add({"Ryzen", "single", 1000, 1});
  httplib::Client flood("127.0.0.1", server.port());
  flood.set_keep_alive(true);
  flood.set_read_timeout(seconds(5 * kTimeScale));
  const auto first = flood.Get("/?cpu=ryzen");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  const auto refused = flood.Get("/?cpu=ryzen");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  // The next request on that connection waits its turn; the connection still serves.
  const auto start = steady_clock::now();
  const auto again = flood.Get("/?type=single");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_GE(steady_clock::now() - start, milliseconds(450));
}

}  // namespace
}  // namespace tarnwick::server
