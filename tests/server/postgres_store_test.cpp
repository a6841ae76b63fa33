// The PostgreSQL store against a real PostgreSQL 15 started by this test program: what every
// store does (store_contract_test.cpp), the tables of an older server migrated, the allowance
// shared by several servers, and a database that goes away and comes back. The outage tests time
// their replies, so they run alone (RESOURCE_LOCK).
#include "server/postgres_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <random>
#include <thread>

#include "server/leaderboard_api.h"
#include "tests/server/board_reference.h"
#include "tests/server/postgres_server.h"
#include "tests/server/store_contract.h"
#include "tests/support/eventually.h"
#include "tests/support/time_scale.h"

namespace tarnwick::server {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::shared_postgres;
using test_support::StoreContract;

// Runs `sql` on the database of `uri`; the first result's first value, empty when none.
std::string run_sql(const std::string& uri, const std::string& sql) {
  pg_conn* connection = PQconnectdb(uri.c_str());
  EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
  PGresult* result = PQexec(connection, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
      << PQerrorMessage(connection);
  std::string value =
      status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
  PQclear(result);
  PQfinish(connection);
  return value;
}

// A schema of its own in the test program's PostgreSQL.
class PostgresPlace final : public test_support::StorePlace {
 public:
  std::unique_ptr<ResultStore> open(int64_t confirmations) override {
    return std::make_unique<PostgresStore>(uri_, 4, kDatabaseCallBudget, confirmations);
  }
  void execute(const std::string& sql) override { run_sql(uri_, sql); }

 private:
  std::string uri_ = shared_postgres().fresh_uri();
};

INSTANTIATE_TEST_SUITE_P(Postgres, StoreContract,
                         ::testing::Values(test_support::StoreKind{
                             "Postgres", [] { return std::make_unique<PostgresPlace>(); }}),
                         test_support::store_kind_name);

// Tables as the server made them while boards showed plain means (layout 1), holding a row of
// eleven multi-core results, ten near 1,500 and one of 3,999, whose plain mean was 1,727, and a
// row of three single-core results with one of 9,000.
TEST(PostgresStore, MigratesTheFirstLayoutToTrimmedMeans) {
  const std::string uri = shared_postgres().fresh_uri();
  run_sql(uri, R"sql(
CREATE TABLE tarnwick_schema (version integer NOT NULL);
CREATE TABLE results (
  id bigserial PRIMARY KEY,
  cpu_name text COLLATE "C" NOT NULL,
  type text NOT NULL CHECK (type IN ('single', 'multi')),
  score integer NOT NULL,
  threads integer NOT NULL,
  submitted_at bigint NOT NULL
);
CREATE INDEX results_name ON results (cpu_name, type);
CREATE TABLE boards (
  type text NOT NULL,
  cpu_name text COLLATE "C" NOT NULL,
  score_sum bigint NOT NULL,
  runs bigint NOT NULL,
  avg_score bigint NOT NULL,
  PRIMARY KEY (type, cpu_name)
);
CREATE INDEX boards_rank ON boards (type, avg_score DESC, cpu_name);
CREATE TABLE rate_limits (
  address text PRIMARY KEY,
  tokens double precision NOT NULL,
  updated double precision NOT NULL,
  allowed boolean NOT NULL
);
INSERT INTO tarnwick_schema (version) VALUES (1);
INSERT INTO results (cpu_name, type, score, threads, submitted_at)
SELECT 'Ryzen 9', 'multi', score, 8, 1797000000
FROM unnest(ARRAY[1500, 1510, 1490, 1505, 1495, 1500, 1502, 1498, 1500, 1500, 3999]) AS score;
INSERT INTO results (cpu_name, type, score, threads, submitted_at)
SELECT 'Core i5', 'single', score, 1, 1797000000 FROM unnest(ARRAY[300, 310, 9000]) AS score;
INSERT INTO boards VALUES ('multi', 'Ryzen 9', 18999, 11, 1727), ('single', 'Core i5', 9610, 3, 3203);
)sql");
  PostgresStore store(uri, 2);
  EXPECT_EQ(store.board("multi", 100), (std::vector<BoardRow>{{"Ryzen 9", 1501, 11}}));
  EXPECT_EQ(store.board("single", 100), (std::vector<BoardRow>{{"Core i5", 3203, 3}}));
  EXPECT_EQ(run_sql(uri, "SELECT max(version) FROM tarnwick_schema"), "4");
  // The triggers keep it from here, also for changes made by hand.
  store.add({"Core i5", "single", 305, 1});
  store.add({"Core i5", "single", 295, 1});
  EXPECT_EQ(store.board("single", 100), (std::vector<BoardRow>{{"Core i5", 305, 5}}));
  run_sql(uri, "UPDATE results SET score = 1 WHERE score = 3999");
  run_sql(uri, "DELETE FROM results WHERE score = 1510");
  // 1, 1490, 1495, 1498, 1500 (four), 1502, 1505: ten results less 1 and 1505, over eight.
  const std::vector<BoardRow> multi = {{"Ryzen 9", 1498, 10}};
  EXPECT_EQ(store.board("multi", 100), multi);
  // A second server opening the same tables changes nothing.
  PostgresStore second(uri, 1);
  EXPECT_EQ(second.board("multi", 100), multi);
  EXPECT_EQ(store.remove("Ryzen 9", std::nullopt), 10);
  EXPECT_TRUE(store.board("multi", 100).empty());
}

// Two servers on one database enforce one allowance: what one address spends on one counts on
// the other.
TEST(PostgresStore, TheSubmissionAllowanceIsSharedBetweenServers) {
  const std::string uri = shared_postgres().fresh_uri();
  PostgresStore first_store(uri, 2);
  PostgresStore second_store(uri, 2);
  LeaderboardApi first(first_store, ApiSettings{100, 3});
  LeaderboardApi second(second_store, ApiSettings{100, 3});
  const auto submit = [](LeaderboardApi& api, const std::string& address) {
    ApiRequest request;
    request.method = "POST";
    request.path = "/api.php";
    request.content_type = "application/json";
    request.body = R"({"cpu_name":"C","score":5,"threads":1,"type":"single"})";
    request.client_address = address;
    return api.handle(request);
  };
  EXPECT_EQ(submit(first, "192.0.2.1").status, 200);
  EXPECT_EQ(submit(second, "192.0.2.1").status, 200);
  EXPECT_EQ(submit(first, "192.0.2.1").status, 200);
  const ApiReply refused = submit(second, "192.0.2.1");
  EXPECT_EQ(refused.status, 429);
  EXPECT_GE(refused.retry_after, 1);
  EXPECT_LE(refused.retry_after, 3600);
  EXPECT_EQ(submit(first, "192.0.2.1").status, 429);
  EXPECT_EQ(submit(second, "192.0.2.2").status, 200);
  EXPECT_EQ(first_store.all_results().size(), 4u);
}

// The database stops as in a crash: requests fail with 503 and a JSON reason within the
// time-out, nothing acknowledged is lost, and the same store serves again once the database is
// back.
TEST(PostgresStoreOutage, RequestsFailFastWith503AndTheStoreRecovers) {
  auto& cluster = shared_postgres();
  PostgresStore store(cluster.fresh_uri(), 4);
  LeaderboardApi api(store, ApiSettings{100, 0});
  ApiRequest post;
  post.method = "POST";
  post.path = "/api.php";
  post.content_type = "application/json";
  post.body = R"({"cpu_name":"Kept","score":50,"threads":4,"type":"multi"})";
  post.client_address = "127.0.0.1";
  ApiRequest get;
  get.method = "GET";
  get.path = "/api.php";
  get.type = "multi";
  ASSERT_EQ(api.handle(post).body, R"({"ok":true})");

  cluster.stop_immediately();
  for (const ApiRequest* request : {&get, &post, &get}) {
    const auto start = Clock::now();
    const ApiReply reply = api.handle(*request);
    EXPECT_LT(Clock::now() - start, test_support::scaled(std::chrono::milliseconds(2500)));
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(
        reply.body,
        R"({"ok":false,"error":"the leaderboard database is unavailable; please try again later"})");
    EXPECT_GT(reply.retry_after, 0);
  }
  cluster.start();
  // Connections broken by the outage are replaced as they are found.
  ApiReply board;
  EXPECT_TRUE(test_support::eventually(
      [&] {
        board = api.handle(get);
        return board.status == 200;
      },
      std::chrono::milliseconds(10000)))
      << board.status << " " << board.body;
  EXPECT_EQ(board.body, R"({"leaderboard":[{"cpu":"Kept","avg_score":50,"runs":1}]})");
  EXPECT_EQ(api.handle(post).status, 200);
  EXPECT_EQ(store.all_results().size(), 2u);
}

TEST(PostgresStoreOutage, AServerCannotStartWithoutItsDatabase) {
  const std::string uri = "postgresql:///postgres?host=/nonexistent-folder&user=tarnwick";
  const auto start = Clock::now();
  EXPECT_THROW(PostgresStore(uri, 2), StoreUnavailable);
  EXPECT_LT(Clock::now() - start, test_support::scaled(std::chrono::milliseconds(2500)));
}

}  // namespace
}  // namespace tarnwick::server
