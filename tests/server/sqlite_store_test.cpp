#include "server/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "tests/server/board_reference.h"
#include "tests/server/loopback_server.h"
#include "tests/server/store_contract.h"
#include "tests/support/eventually.h"

namespace tarnwick::server {
namespace {

using test_support::eventually;
using test_support::StoreContract;
using test_support::TempFolder;

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One integer read with the sqlite3 library straight from the file, beside the store.
int64_t query_integer(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const int64_t value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

void execute_on_file(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A SQLite file of its own in a scratch folder.
class SqlitePlace final : public test_support::StorePlace {
 public:
  std::unique_ptr<ResultStore> open(int64_t confirmations) override {
    return std::make_unique<SqliteStore>(path_, 4, kSqliteReadBudget, confirmations);
  }
  void execute(const std::string& sql) override { execute_on_file(path_, sql.c_str()); }

 private:
  TempFolder dir_;
  std::string path_ = dir_.file("lb.db");
};

INSTANTIATE_TEST_SUITE_P(Sqlite, StoreContract,
                         ::testing::Values(test_support::StoreKind{
                             "Sqlite", [] { return std::make_unique<SqlitePlace>(); }}),
                         test_support::store_kind_name);

TEST(SqliteStore, KeepsItsFileInWalMode) {
  TempFolder dir;
  const std::string path = dir.file("lb.db");
  { SqliteStore(path).add({"Kept", "multi", 42, 2}); }

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

TEST(SqliteStore, RefusesFilesThatAreNotItsOwnAndLeavesThemAlone) {
  TempFolder dir;
  const std::string text_file = dir.file("notes.txt");
  std::ofstream(text_file) << "these are not results, but they are somebody's notes\n";
  const std::string before = read_bytes(text_file);
  EXPECT_THROW(SqliteStore{text_file}, std::runtime_error);
  EXPECT_EQ(read_bytes(text_file), before);

  const std::string other = dir.file("other.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA application_id=7; CREATE TABLE t(x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  try {
    SqliteStore store(other);
    FAIL() << "opened another program's database";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not a Tarnwick leaderboard database"), std::string::npos);
  }

  EXPECT_THROW(SqliteStore{dir.file("no-such-folder/lb.db")}, std::runtime_error);
}

// A database written by the server before the boards were kept as sums (layout 1): six results,
// "Core ü" among them, made by that server over HTTP and closed cleanly.
TEST(SqliteStore, OpensAndMigratesAFileOfTheFirstLayout) {
  TempFolder dir;
  const std::string path = dir.file("lb.db");
  std::filesystem::copy_file(TARNWICK_SERVER_FIXTURES "/layout1.db", path);
  ASSERT_EQ(query_integer(path, "PRAGMA user_version"), 1);
  {
    SqliteStore store(path);
    // Each result stored before networks were kept is a network of its own: a row of two or
    // more at one thread count is confirmed, a row of one is not.
    EXPECT_EQ(store.board("single", 100),
              (std::vector<BoardRow>{{"Ryzen 7", 1001, 2}, {"Xeon", 1500, 1, false}}));
    EXPECT_EQ(store.board("multi", 100),
              (std::vector<BoardRow>{{"Xeon", 30000, 2}, {"Core \u00fc", 7000, 1, false}}));
    EXPECT_EQ(store.all_results().size(), 6u);
    store.add({"Ryzen 7", "single", 997, 1});
    EXPECT_EQ(store.board("single", 100),
              (std::vector<BoardRow>{{"Ryzen 7", 1000, 3}, {"Xeon", 1500, 1, false}}));
  }
  EXPECT_EQ(query_integer(path, "PRAGMA user_version"), 5);
  EXPECT_EQ(query_integer(path, "SELECT count(*) FROM boards"), 4);

  // The sums are built once: a file already at the current layout is opened as it is (the sum
  // changed by hand here stays, which a rebuild would have undone).
  execute_on_file(path,
                  "UPDATE boards SET avg_score = 1 WHERE cpu_name = 'Xeon' AND type = 'multi'");
  SqliteStore again(path);
  EXPECT_EQ(again.board("multi", 100).front(), (BoardRow{"Xeon", 1, 2}));
}

// A database written by the server while boards showed plain means (layout 2): a row of eleven
// multi-core results, ten near 1,500 and one of 3,999, whose plain mean was 1,727; a row of three
// single-core results with one of 9,000; one of one.
TEST(SqliteStore, MigratesAFileOfTheSecondLayoutToTrimmedMeans) {
  TempFolder dir;
  const std::string path = dir.file("lb.db");
  std::filesystem::copy_file(TARNWICK_SERVER_FIXTURES "/layout2.db", path);
  ASSERT_EQ(query_integer(path, "PRAGMA user_version"), 2);
  ASSERT_EQ(query_integer(path, "SELECT avg_score FROM boards WHERE cpu_name = 'Ryzen 9'"), 1727);
  SqliteStore store(path);
  EXPECT_EQ(store.board("multi", 100), (std::vector<BoardRow>{{"Ryzen 9", 1501, 11}}));
  // Below five results nothing is trimmed.
  EXPECT_EQ(store.board("single", 100),
            (std::vector<BoardRow>{{"Core i5", 3203, 3}, {"Xeon", 120, 1, false}}));
  EXPECT_EQ(query_integer(path, "PRAGMA user_version"), 5);
  // The new triggers keep it from here.
  store.add({"Core i5", "single", 305, 1});
  store.add({"Core i5", "single", 295, 1});
  EXPECT_EQ(store.board("single", 100).front(), (BoardRow{"Core i5", 305, 5}));
  EXPECT_EQ(store.remove("Ryzen 9", std::nullopt), 11);
  EXPECT_TRUE(store.board("multi", 100).empty());
  EXPECT_EQ(store.board("single", 100),
            test_support::reference_board({{"Core i5", "single", 300, 1},
                                           {"Core i5", "single", 310, 1},
                                           {"Core i5", "single", 9000, 1},
                                           {"Core i5", "single", 305, 1},
                                           {"Core i5", "single", 295, 1},
                                           {"Xeon", "single", 120, 1}},
                                          "single", kDefaultConfirmations));
}

// While another connection holds the write lock, submissions queue up: none is acknowledged
// before the lock is gone and its commit made, and those that queued share one commit.
TEST(SqliteStore, SubmissionsArrivingTogetherShareOneCommitAndReturnAfterIt) {
  TempFolder dir;
  const std::string path = dir.file("lb.db");
  SqliteStore store(path);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  constexpr int kWriters = 8;
  std::atomic<int> returned{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      store.add({"cpu" + std::to_string(i), "multi", 100 + i, 8});
      returned += 1;
    });
  }
  ASSERT_TRUE(eventually([&] { return store.waiting_writes() == kWriters; },
                         std::chrono::milliseconds(10000)));
  EXPECT_EQ(returned.load(), 0);
  EXPECT_EQ(store.write_counts().commits, 0u);
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  for (std::thread& writer : writers) writer.join();

  const WriteCounts counts = store.write_counts();
  EXPECT_EQ(counts.submissions, static_cast<uint64_t>(kWriters));
  // The first writer's own batch, then everything that queued behind it.
  EXPECT_GE(counts.commits, 1u);
  EXPECT_LE(counts.commits, 2u);
  EXPECT_EQ(query_integer(path, "SELECT count(*) FROM results"), kWriters);
  EXPECT_EQ(store.board("multi", 100).size(), static_cast<size_t>(kWriters));
}

// A batch that cannot be committed fails for every submission in it and stores none of them;
// every add() that returned normally is stored.
TEST(SqliteStore, AFailedBatchFailsEachOfItsSubmissionsAndKeepsNoneOfThem) {
  TempFolder dir;
  const std::string path = dir.file("lb.db");
  SqliteStore store(path);
  execute_on_file(path,
                  "CREATE TRIGGER poison BEFORE INSERT ON results WHEN NEW.cpu_name = 'poison' "
                  "BEGIN SELECT RAISE(ABORT, 'poisoned'); END");
  constexpr int kWriters = 16;
  std::vector<int> outcome(kWriters, -1);  // 1 stored, 0 refused
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      try {
        store.add({i % 4 == 0 ? "poison" : "cpu" + std::to_string(i), "multi", 100, 8});
        outcome[i] = 1;
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("poisoned"), std::string::npos);
        outcome[i] = 0;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::set<std::string> stored;
  for (const Submission& s : store.all_results()) stored.insert(s.cpu_name);
  for (int i = 0; i < kWriters; ++i) {
    if (i % 4 == 0) {
      EXPECT_EQ(outcome[i], 0);
    } else {
      EXPECT_EQ(outcome[i] == 1, stored.count("cpu" + std::to_string(i)) == 1) << i;
    }
  }
  EXPECT_EQ(stored.count("poison"), 0u);
  // The store goes on: the next submission is written.
  store.add({"after", "single", 5, 1});
  EXPECT_EQ(store.board("single", 10), (std::vector<BoardRow>{{"after", 5, 1, false}}));
}

}  // namespace
}  // namespace tarnwick::server
