#include "server/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "tests/server/loopback_server.h"

namespace tarnwick::server {
namespace {

using test::ScratchDir;

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SqliteStore, BoardsAverageCountOrderAndLimit) {
  ScratchDir dir;
  SqliteStore store(dir.file("lb.db"));
  for (const Submission& s : std::vector<Submission>{
           {"Beta", "single", 100, 1},
           {"Beta", "single", 101, 1},   // mean 100.5: truncated to 100
           {"Alpha", "single", 100, 1},  // same mean as Beta: name decides
           {"Gamma", "single", 300, 1},
           {"Gamma", "multi", 5000, 8},
           {"Delta", "multi", 4000, 16},
           {"Delta", "multi", 7000, 16},
       }) {
    store.add(s);
  }
  EXPECT_EQ(store.board("single", 100), (std::vector<BoardRow>{
                                            {"Gamma", 300, 1},
                                            {"Alpha", 100, 1},
                                            {"Beta", 100, 2},
                                        }));
  EXPECT_EQ(store.board("multi", 100),
            (std::vector<BoardRow>{{"Delta", 5500, 2}, {"Gamma", 5000, 1}}));
  EXPECT_EQ(store.board("single", 2).size(), 2u);
  EXPECT_EQ(store.board("single", 1).front().cpu, "Gamma");
}

TEST(SqliteStore, NamesAreStoredVerbatimAndMatchedExactly) {
  ScratchDir dir;
  SqliteStore store(dir.file("lb.db"));
  const std::string injection = "x'); DELETE FROM results; --";
  store.add({injection, "single", 10, 1});
  store.add({"cpu", "single", 20, 1});
  store.add({"CPU", "single", 30, 1});
  store.add({"cpu ", "single", 40, 1});
  const auto board = store.board("single", 100);
  ASSERT_EQ(board.size(), 4u);
  EXPECT_EQ(board.back().cpu, injection);
  EXPECT_EQ(store.remove("cpu", std::nullopt), 1);
  EXPECT_EQ(store.board("single", 100).size(), 3u);
}

TEST(SqliteStore, SearchGivesEachRowItsPlaceOnTheWholeBoard) {
  ScratchDir dir;
  SqliteStore store(dir.file("lb.db"));
  // Many ties, so that the order by name decides places as well.
  const uint32_t seed = 19;
  std::mt19937 random(seed);
  for (int i = 0; i < 400; ++i) {
    const std::string name = "Chip " + std::to_string(random() % 60);
    store.add({name, i % 3 == 0 ? "multi" : "single", static_cast<int32_t>(random() % 5 + 1),
               i % 3 == 0 ? 4 : 1});
  }
  for (const std::string type : {"single", "multi"}) {
    const std::vector<BoardRow> board = store.board(type, 1000);
    // Every row is found under its own name at its own place; a search that matches all gives
    // the whole board.
    for (size_t i = 0; i < board.size(); ++i) {
      const auto found = store.search(type, board[i].cpu, 1000);
      const auto same = std::find_if(found.begin(), found.end(),
                                     [&](const RankedRow& r) { return r.row.cpu == board[i].cpu; });
      ASSERT_NE(same, found.end()) << "seed " << seed << " " << board[i].cpu;
      EXPECT_EQ(*same, (RankedRow{int64_t(i) + 1, board[i]})) << "seed " << seed;
    }
    const auto all = store.search(type, "CHIP", 1000);
    ASSERT_EQ(all.size(), board.size());
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i], (RankedRow{int64_t(i) + 1, board[i]}));
    }
    EXPECT_EQ(store.search(type, "chip 1", 3).size(), 3u);
    EXPECT_TRUE(store.search(type, "chip x", 100).empty());
  }
}

TEST(SqliteStore, RemovesOneBoardOrBoth) {
  ScratchDir dir;
  SqliteStore store(dir.file("lb.db"));
  store.add({"Cheater", "single", 9999999, 1});
  store.add({"Cheater", "multi", 9999999, 64});
  store.add({"Cheater", "multi", 9999998, 64});
  store.add({"Honest", "multi", 500, 4});
  EXPECT_EQ(store.remove("Cheater", std::string("multi")), 2);
  EXPECT_EQ(store.board("single", 10).size(), 1u);
  EXPECT_EQ(store.remove("Cheater", std::nullopt), 1);
  EXPECT_EQ(store.remove("Nobody", std::nullopt), 0);
  EXPECT_EQ(store.all_results(), (std::vector<Submission>{{"Honest", "multi", 500, 4}}));
}

TEST(SqliteStore, ReopensItsFileInWalMode) {
  ScratchDir dir;
  const std::string path = dir.file("lb.db");
  { SqliteStore(path).add({"Kept", "multi", 42, 2}); }
  SqliteStore again(path);
  EXPECT_EQ(again.all_results(), (std::vector<Submission>{{"Kept", "multi", 42, 2}}));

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
  ScratchDir dir;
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

}  // namespace
}  // namespace tarnwick::server
