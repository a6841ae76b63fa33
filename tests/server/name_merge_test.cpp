// A database of the layout before names were grouped by their key, holding rows whose names
// print alike, is merged when a store first opens it: one row per key, with the right means and
// counts, kept right by the triggers afterwards; on PostgreSQL once, whichever of several servers
// opens it first.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/postgres_store.h"
#include "server/sqlite_store.h"
#include "tests/server/postgres_server.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::server {
namespace {

using test_support::TempFolder;

struct Row {
  std::string cpu;
  int64_t avg_score = 0;
  int64_t runs = 0;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << "{\"" << row.cpu << "\", " << row.avg_score << ", " << row.runs << "}";
}

std::vector<Row> rows_of(ResultStore& store, const std::string& type) {
  std::vector<Row> rows;
  for (const BoardRow& row : store.board(type, 100))
    rows.push_back({row.cpu, row.avg_score, row.runs});
  return rows;
}

// The boards of layout4.db and postgres-layout3.sql once merged. Multi: nine spellings' results
// of "Ryzen 7 7700" at 16 threads, less the lowest and the highest (1,490 and 1,510); the
// spelling most of them used. Single: "Coré" in NFC twice and NFD once; "Ryzen 7 7700" with and
// without a Hangul filler at its end, one result each (the tie goes to the first in byte order).
const std::vector<Row> kMergedMulti = {{"Xeon w9-3495X", 40050, 2}, {"Ryzen 7 7700", 1501, 9}};
const std::vector<Row> kMergedSingle = {{"Cor\u00E9 9", 121, 3}, {"Ryzen 7 7700", 111, 2}};

// After the merge the rows go on as one: a further look-alike joins its row, and removing any
// spelling removes the whole row from both boards.
void check_merged(ResultStore& store) {
  EXPECT_EQ(rows_of(store, "multi"), kMergedMulti);
  EXPECT_EQ(rows_of(store, "single"), kMergedSingle);
  EXPECT_EQ(store.all_results().size(), 16u);

  store.add({"Cor\u00E9  9", "single", 125, 1});
  EXPECT_EQ(rows_of(store, "single"),
            (std::vector<Row>{{"Cor\u00E9 9", 122, 4}, {"Ryzen 7 7700", 111, 2}}));
  EXPECT_EQ(store.remove("Ryzen 7  7700", std::nullopt), 11);
  EXPECT_EQ(rows_of(store, "multi"), (std::vector<Row>{{"Xeon w9-3495X", 40050, 2}}));
  EXPECT_EQ(rows_of(store, "single"), (std::vector<Row>{{"Cor\u00E9 9", 122, 4}}));
}

int64_t sqlite_integer(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  const int64_t value =
      sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

TEST(NameMerge, SqliteRowsOfOneKeyAreMergedOnOpen) {
  TempFolder dir;
  const std::string path = dir.file("lb.db");
  std::filesystem::copy_file(TARNWICK_SERVER_FIXTURES "/layout4.db", path);
  ASSERT_EQ(sqlite_integer(path, "PRAGMA user_version"), 4);
  {
    SqliteStore store(path);
    EXPECT_EQ(sqlite_integer(path, "PRAGMA user_version"), 5);
    check_merged(store);
  }
  // Opened again, it is left as it is.
  SqliteStore again(path);
  EXPECT_EQ(rows_of(again, "single"), (std::vector<Row>{{"Cor\u00E9 9", 122, 4}}));
}

// Runs `sql` on the database of `uri`; the first value it returns, if any.
std::string run_sql(const std::string& uri, const std::string& sql) {
  pg_conn* connection = PQconnectdb(uri.c_str());
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  PGresult* result = PQexec(connection, sql.c_str());
  EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK ||
              PQresultStatus(result) == PGRES_TUPLES_OK)
      << PQerrorMessage(connection);
  const std::string value = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
  PQclear(result);
  PQfinish(connection);
  return value;
}

TEST(NameMerge, PostgresqlRowsOfOneKeyAreMergedOnceByTheFirstServer) {
  const std::string uri = test_support::shared_postgres().fresh_uri();
  std::ifstream in(TARNWICK_SERVER_FIXTURES "/postgres-layout3.sql");
  std::stringstream fixture;
  fixture << in.rdbuf();
  run_sql(uri, fixture.str());
  ASSERT_EQ(run_sql(uri, "SELECT max(version) FROM tarnwick_schema"), "3");
  ASSERT_EQ(run_sql(uri, "SELECT count(*) FROM boards"), "11");

  // Four servers start on it at once.
  std::vector<std::unique_ptr<PostgresStore>> stores(4);
  std::vector<std::thread> starting;
  for (auto& store : stores) {
    starting.emplace_back([&] { store = std::make_unique<PostgresStore>(uri, 1); });
  }
  for (std::thread& thread : starting) thread.join();
  EXPECT_EQ(run_sql(uri, "SELECT max(version) FROM tarnwick_schema"), "4");
  for (const auto& store : stores) {
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(rows_of(*store, "multi"), kMergedMulti);
  }
  check_merged(*stores[1]);
  EXPECT_EQ(rows_of(*stores[3], "single"), (std::vector<Row>{{"Cor\u00E9 9", 122, 4}}));
}

}  // namespace
}  // namespace tarnwick::server
