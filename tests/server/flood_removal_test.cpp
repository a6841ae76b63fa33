// An operator traces a flood to one address hash with `list` and takes it out with `remove`
// while the real server goes on storing the submissions of eight other clients; and databases of
// the layout before address hashes gain them on open.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "server/postgres_store.h"
#include "server/sqlite_store.h"
#include "server/utc_time.h"
#include "tests/server/board_reference.h"
#include "tests/server/postgres_server.h"
#include "tests/server/server_process.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono_literals;
using test_support::ServerProcess;
using test_support::TempFolder;

// Both stores come back behind the common interface, so one set of closing checks serves both
// databases. Anything that is not a PostgreSQL URI is taken as the path of an SQLite file.
std::unique_ptr<ResultStore> open_store(const std::string& db) {
  if (is_postgres_uri(db)) return std::make_unique<PostgresStore>(db, 1);
  return std::make_unique<SqliteStore>(db);
}

// One POST from `address` (as a proxy in front would forward it); true when stored.
bool submit(httplib::Client& client, const std::string& address, const std::string& name,
            int score) {
  const nlohmann::json body = {
      {"cpu_name", name}, {"type", "multi"}, {"score", score}, {"threads", 8}};
  const auto reply = client.Post("/api.php", httplib::Headers{{"X-Forwarded-For", address}},
                                 body.dump(), "application/json");
  // The reply is tested first because it holds no response when the connection fails.
  return reply && reply->status == 200 && reply->body == R"({"ok":true})";
}

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The hash `list` shows beside the results named `name` (all the same), empty when none.
std::string listed_hash(const std::string& listing, const std::string& name) {
  std::istringstream lines(listing);
  std::string line, found;
  while (std::getline(lines, line)) {
    // The name is matched at the end of the line, with its quotes, because it may contain spaces.
    // The length check comes first: on a shorter line the subtraction below would wrap round and
    // substr would throw.
    if (line.size() < name.size() + 2 ||
        line.substr(line.size() - name.size() - 2) != "\"" + name + "\"") {
      continue;
    }
    std::istringstream fields(line);
    std::string time, type, score, threads, hash;
    fields >> time >> type >> score >> threads >> hash;
    // Differing hashes give a word of seven characters, which can neither pass for a 32-character
    // hash nor for the empty result that means no match.
    if (!found.empty() && found != hash) return "several";
    found = hash;
  }
  return found;
}

// One flooding address and eight others submit to a real server process while `list` and `remove`
// run as separate processes on the same database. The checks first read the commands' output,
// then, once the server has stopped, the stored results and the board.
void flood_is_removed_while_eight_clients_submit(const std::string& db, const TempFolder& dir) {
  ServerProcess server(dir, {"--db", db, "--port", "0", "--rate-limit", "0", "--behind-proxy",
                             "--address-key", dir.file("address-key")});
  const uint16_t port = server.wait_until_serving();
  ASSERT_NE(port, 0) << server.err();
  httplib::Client client("127.0.0.1", port);
  const std::string flooder = "198.51.100.7";

  // The flooder's one honest-looking result, then the flood in a later second.
  ASSERT_TRUE(submit(client, flooder, "Early", 1200));
  // The second is read after the reply, and the flood waits until the clock has moved past it. If
  // this reads 100, `since` is at least 101, so a removal from `since` on must spare the early
  // result.
  const int64_t early = now_seconds();
  ASSERT_TRUE(test_support::eventually([&] { return now_seconds() > early; }, 3s, 20ms));
  const int64_t since = now_seconds();
  constexpr int kFlood = 30;
  for (int i = 0; i < kFlood; ++i) {
    // Half of the flood uses a name that the other clients submit too, so a removal by name
    // instead of by hash would take their results as well.
    ASSERT_TRUE(submit(client, flooder, i % 2 ? "Flood 9000" : "Shared 7", 3900));
  }

  std::atomic<bool> removal_done{false};
  std::atomic<int> failures{0};
  std::atomic<int> after_removal{0};
  std::atomic<int> stored{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs; the
    // counters are shared by reference and therefore atomic.
    clients.emplace_back([&, t] {
      httplib::Client own("127.0.0.1", port);
      const std::string address = "192.0.2." + std::to_string(t + 1);
      int mine_after = 0;
      // Each goes on until the removal is over and it has stored five more after it.
      for (int i = 0; mine_after < 5; ++i) {
        // Read before the submission starts, so that one already under way when the removal ends
        // does not count as coming after it.
        const bool done_before = removal_done;
        if (!submit(own, address, i % 3 ? "Shared 7" : "Honest " + std::to_string(t), 1000 + i)) {
          ++failures;
          // Failures do not bring the loop nearer its end, so without this limit a server that
          // stopped answering would keep the threads running forever. The count is shared by all
          // eight.
          if (failures > 20) return;
          continue;
        }
        ++stored;
        if (done_before) ++mine_after, ++after_removal;
      }
    });
  }
  // The operator's commands run while submissions arrive.
  ASSERT_TRUE(test_support::eventually([&] { return stored >= 16; }, 10s, 5ms));
  const auto listing = test_support::run_to_end(
      test_support::program_setup(dir, {"list", "--db", db, "--limit", "0"}));
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  const std::string hash = listed_hash(listing.out, "Flood 9000");
  // This also rejects the results "" and "several" of listed_hash, so the removal below gets one
  // real hash.
  ASSERT_EQ(hash.size(), 32u) << listing.out;
  EXPECT_EQ(listed_hash(listing.out, "Early"), hash);
  const auto removal = test_support::run_to_end(test_support::program_setup(
      dir, {"remove", "--db", db, "--address-hash", hash, "--since", utc_time_text(since)}));
  // Set only when the command has exited, then the threads are joined, so that `stored` is final
  // before it is compared.
  removal_done = true;
  for (std::thread& c : clients) c.join();
  EXPECT_EQ(removal.exit_code, 0) << removal.err;
  // Exactly 30: the early result lies before `since`, and the other clients have other hashes.
  EXPECT_EQ(removal.out, "removed " + std::to_string(kFlood) + " results of address hash " + hash +
                             " since " + utc_time_text(since) + "\n");
  EXPECT_EQ(failures, 0);
  const auto flooders = test_support::run_to_end(
      test_support::program_setup(dir, {"list", "--db", db, "--address-hash", hash}));
  EXPECT_EQ(listed_hash(flooders.out, "Early"), hash) << flooders.out;
  EXPECT_EQ(listed_hash(flooders.out, "Flood 9000"), "") << flooders.out;
  server.send(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(), 0) << server.err();

  // Every acknowledged honest result is kept, the flood gone, the boards right.
  const auto store = open_store(db);
  const std::vector<StoredResult> kept = store->list({});
  int from_flooder = 0;
  int others = 0;
  for (const StoredResult& r : kept) {
    if (r.submission.address_hash == hash) {
      ++from_flooder;
      EXPECT_EQ(r.submission.cpu_name, "Early");
    } else {
      ++others;
    }
  }
  EXPECT_EQ(from_flooder, 1);
  // With no failures, `stored` counts each acknowledged result of the eight clients, so equality
  // means that none was lost and none was stored twice.
  EXPECT_EQ(others, stored.load());
  // The stored board is compared with one computed afresh from all remaining results, which shows
  // whether the removal left it out of step.
  EXPECT_EQ(store->board("multi", 1000),
            test_support::reference_board(store->all_results(), "multi", kDefaultConfirmations));
}

TEST(FloodRemoval, SqliteWhileEightClientsSubmit) {
  TempFolder dir;
  flood_is_removed_while_eight_clients_submit(dir.file("lb.db"), dir);
}

TEST(FloodRemoval, PostgresqlWhileEightClientsSubmit) {
  // The results live in PostgreSQL here, but the folder is still needed for the server's address
  // key file.
  TempFolder dir;
  flood_is_removed_while_eight_clients_submit(test_support::shared_postgres().fresh_uri(), dir);
}

int64_t sqlite_integer(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  // No row gives -1, which a count cannot be.
  const int64_t value =
      sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  // The statement has to go first: sqlite3_close refuses to close a connection that still has one
  // open.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// The previous layout's results stay as they were, without a hash; new ones carry theirs.
void check_migrated(ResultStore& store, size_t old_results) {
  const std::vector<StoredResult> before = store.list({});
  ASSERT_EQ(before.size(), old_results);
  for (const StoredResult& r : before) EXPECT_EQ(r.submission.address_hash, "");
  // Taken before the new result is added, so that the last check can show that adding and removing
  // it leaves no trace on the board.
  const auto board = store.board("multi", 100);
  Submission added{"Ryzen 9", "multi", 1501, 8, std::string(32, 'a')};
  store.add(added);
  const std::vector<StoredResult> after = store.list({"", std::nullopt, 1});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].submission, added);
  // Counting from second 0 puts every result in range, so only the hash protects the old ones,
  // whose hash is empty. Exactly one may go.
  EXPECT_EQ(store.remove_flood(std::string(32, 'a'), 0), 1);
  EXPECT_EQ(store.board("multi", 100), board);
}

TEST(FloodRemoval, SqliteLayoutThreeGainsAddressHashesOnOpen) {
  TempFolder dir;
  const std::string path = dir.file("lb.db");
  // Opening the store rewrites the layout in place, so the test works on a copy and the fixture
  // stays at layout 3.
  std::filesystem::copy_file(TARNWICK_SERVER_FIXTURES "/layout3.db", path);
  ASSERT_EQ(sqlite_integer(path, "PRAGMA user_version"), 3);
  {
    SqliteStore store(path);
    EXPECT_EQ(store.board("multi", 100), (std::vector<BoardRow>{{"Ryzen 9", 1501, 11}}));
    check_migrated(store, 13);
  }
  // Read after the block above has destroyed the store, through a connection of its own, so it
  // sees what is in the file.
  EXPECT_EQ(sqlite_integer(path, "PRAGMA user_version"), 5);
  EXPECT_EQ(sqlite_integer(path,
                           "SELECT count(*) FROM pragma_index_list('results') "
                           "WHERE name = 'results_address'"),
            1);
}

TEST(FloodRemoval, PostgresqlLayoutTwoGainsAddressHashesOnOpen) {
  const std::string uri = test_support::shared_postgres().fresh_uri();
  const auto run = [&](const std::string& sql) {
    pg_conn* c = PQconnectdb(uri.c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    // PQgetvalue points into the result, so the text is copied before PQclear frees it. Commands
    // that return no rows give an empty string.
    const std::string value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return value;
  };
  // The tables of layout 3, made by that server's own SQL, as the server before address hashes
  // left them: layout 2 is layout 3 without the hashes.
  std::ifstream in(TARNWICK_SERVER_FIXTURES "/postgres-layout3.sql");
  std::stringstream fixture;
  fixture << in.rdbuf();
  run(fixture.str());
  // Takes layout 3 back to layout 2: without the index, the column and the version number, the
  // store has to add the hashes itself when it opens.
  run("DROP INDEX results_address; ALTER TABLE results DROP COLUMN address_hash; "
      "UPDATE tarnwick_schema SET version = 2");
  PostgresStore store(uri, 1);
  EXPECT_EQ(run("SELECT max(version) FROM tarnwick_schema"), "4");
  check_migrated(store, 16);
}

}  // namespace
}  // namespace tarnwick::server
