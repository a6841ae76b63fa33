#include "server/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace tarnwick::server {
namespace {

// Marks the file as a Tarnwick leaderboard ("TWLB") and gives the layout's version: 1 had the
// results only; 2 adds each board's per-processor sum and count, kept by triggers; 3 makes the
// mean a trimmed one (below); 4 keeps each result's address hash; 5 groups rows by the names'
// keys and counts a claimed thread count once enough networks confirm it (below).
constexpr int kApplicationId = 0x54574C42;
constexpr int kSchemaVersion = 5;
// How long a statement waits for another process (the moderation command) holding the lock.
constexpr int kBusyTimeoutMs = 5000;

// Layout 5. Each result keeps the name as sent and its row's key (name_key()), the keyed hash of
// its submitter's network (NULL for results stored before: each of those is a network of its
// own), and whether it counts in its row. Two partial indexes order a row's results: those that
// count by score (for the trimmed mean), the few that do not by thread count.
constexpr const char* kResultsTable = R"sql(
CREATE TABLE results (
  id INTEGER PRIMARY KEY,
  cpu_name TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('single', 'multi')),
  score INTEGER NOT NULL,
  threads INTEGER NOT NULL,
  submitted_at INTEGER NOT NULL,
  address_hash TEXT,
  name_key TEXT NOT NULL,
  network TEXT,
  counted INTEGER NOT NULL DEFAULT 1
);
)sql";

constexpr const char* kResultsIndexes = R"sql(
CREATE INDEX results_counted ON results (type, name_key, score) WHERE counted = 1;
CREATE INDEX results_uncounted ON results (type, name_key, threads, score) WHERE counted = 0;
CREATE INDEX results_address ON results (address_hash, submitted_at);
)sql";

// What the triggers keep beside the results, per board (type) and row (name_key):
//   boards           the row: the spelling shown (the one most of its results used) and its
//                    results, all its results, its confirmed thread count (NULL: unconfirmed),
//                    and the sum, count and trimmed mean of the results that count;
//   board_networks   the results of each network at each thread count (results stored before
//                    networks were kept are networks of their own and are not listed);
//   board_threads    the networks at each thread count;
//   board_spellings  the results of each other spelling of the name;
//   board_settings   'confirmations': the networks that confirm a thread count.
constexpr const char* kBoardTables = R"sql(
CREATE TABLE boards (
  type TEXT NOT NULL,
  name_key TEXT NOT NULL,
  cpu_name TEXT NOT NULL,
  shown_results INTEGER NOT NULL,
  stored INTEGER NOT NULL,
  confirmed_threads INTEGER,
  confirmed INTEGER NOT NULL,
  score_sum INTEGER NOT NULL,
  runs INTEGER NOT NULL,
  avg_score INTEGER NOT NULL,
  PRIMARY KEY (type, name_key)
) WITHOUT ROWID;
CREATE INDEX boards_rank ON boards (type, confirmed DESC, avg_score DESC, cpu_name);
CREATE TABLE board_networks (
  type TEXT NOT NULL,
  name_key TEXT NOT NULL,
  threads INTEGER NOT NULL,
  network TEXT NOT NULL,
  results INTEGER NOT NULL,
  PRIMARY KEY (type, name_key, threads, network)
) WITHOUT ROWID;
CREATE TABLE board_threads (
  type TEXT NOT NULL,
  name_key TEXT NOT NULL,
  threads INTEGER NOT NULL,
  networks INTEGER NOT NULL,
  PRIMARY KEY (type, name_key, threads)
) WITHOUT ROWID;
CREATE TABLE board_spellings (
  type TEXT NOT NULL,
  name_key TEXT NOT NULL,
  cpu_name TEXT NOT NULL,
  results INTEGER NOT NULL,
  PRIMARY KEY (type, name_key, cpu_name)
) WITHOUT ROWID;
CREATE INDEX board_spellings_most ON board_spellings (type, name_key, results DESC, cpu_name);
CREATE TABLE board_settings (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// The statements of the triggers, for the result `x` ("NEW" or "OLD").
struct RowSql {
  explicit RowSql(const std::string& x)
      : row("type = " + x + ".type AND name_key = " + x + ".name_key"),
        confirmed("(SELECT confirmed_threads FROM boards WHERE " + row + ")"),
        networks_at_threads("(SELECT networks FROM board_threads WHERE " + row +
                            " AND threads = " + x + ".threads)") {}
  std::string row;                  // the row's rows, in any table keyed by type and name_key
  std::string confirmed;            // the row's confirmed thread count
  std::string networks_at_threads;  // networks at the result's thread count
};

constexpr const char* kConfirmations =
    "(SELECT value FROM board_settings WHERE name = 'confirmations')";

// The results of the row of `x` (other than `x` itself) that count (`counting` false) or do not
// (true), with thread counts in `range`, change sides when `when` holds. `when` bounds the
// index's range (empty when it does not hold), so that the usual write, with nothing to move,
// costs one look into the index, not a pass over the row.
std::string move_results(const RowSql& r, const std::string& x, const std::string& range,
                         bool counting, const std::string& when) {
  // The counted results are indexed by score, the others by thread count.
  const std::string bounded = counting ? "threads" : "score";
  return std::string("UPDATE results SET counted = ") + (counting ? "1" : "0") + " WHERE " + r.row +
         " AND counted = " + (counting ? "0" : "1") + " AND " + range + " AND id != " + x +
         ".id AND " + bounded + " >= CASE WHEN " + when +
         " THEN -9223372036854775808 ELSE 1 END AND " + bounded + " <= CASE WHEN " + when +
         " THEN 9223372036854775807 ELSE 0 END;\n";
}

// The sum and count of the results of the row of `x` (other than `x` itself) that now count
// (`counted`) or not, with thread counts in `range`: those just moved.
std::string moved_sum(const RowSql& r, const std::string& x, const std::string& range, bool counted,
                      const char* what) {
  return std::string("(SELECT ") + what + " FROM results WHERE " + r.row +
         " AND counted = " + (counted ? "1" : "0") + " AND " + range + " AND id != " + x + ".id)";
}

// The row's shown spelling and trimmed mean (BoardRow in server/result_store.h) from what it
// keeps: the counted results come in score order from their index, so a write costs the results
// it trims, not every result of the row.
std::string settle_row(const RowSql& r) {
  const std::string trim = "(SELECT (runs + 5) / 10 FROM boards WHERE " + r.row + ")";
  const auto end_sum = [&](const char* order) {
    return "(SELECT COALESCE(SUM(score), 0) FROM (SELECT score FROM results WHERE " + r.row +
           " AND counted = 1 ORDER BY score " + order + " LIMIT " + trim + "))";
  };
  return "UPDATE boards SET avg_score = COALESCE((score_sum - " + end_sum("ASC") + " - " +
         end_sum("DESC") + ") / NULLIF(runs - 2 * ((runs + 5) / 10), 0), 0) WHERE " + r.row + ";\n";
}

// The row of `x` shows the spelling in board_spellings that `wins` names instead of its own,
// which goes into board_spellings (when it still has results). `wins` reads the row as it was.
std::string show_spelling(const RowSql& r, const std::string& spelling, const std::string& wins) {
  return "INSERT INTO board_spellings (type, name_key, cpu_name, results) SELECT type, name_key, "
         "cpu_name, shown_results FROM boards WHERE " +
         r.row + " AND shown_results > 0 AND " + wins +
         ";\n"
         "UPDATE boards SET cpu_name = " +
         spelling + ", shown_results = (SELECT results FROM board_spellings WHERE " + r.row +
         " AND cpu_name = " + spelling + ") WHERE " + r.row + " AND " + wins +
         ";\n"
         "DELETE FROM board_spellings WHERE " +
         r.row + " AND cpu_name = (SELECT cpu_name FROM boards WHERE " + r.row + ");\n";
}

// A result's spelling, when it is not the one its row shows, is counted beside the shown one, and
// shown once it leads.
std::string spelling_added(const std::string& x) {
  const RowSql r(x);
  // The spelling's results against the shown one's: more, or as many and first in byte order.
  const std::string spelling_wins =
      x + ".cpu_name != cpu_name AND ((SELECT results FROM board_spellings WHERE " + r.row +
      " AND cpu_name = " + x +
      ".cpu_name) > shown_results OR ((SELECT results FROM "
      "board_spellings WHERE " +
      r.row + " AND cpu_name = " + x + ".cpu_name) = shown_results AND " + x +
      ".cpu_name < cpu_name))";
  return "INSERT INTO board_spellings (type, name_key, cpu_name, results) SELECT " + x + ".type, " +
         x + ".name_key, " + x + ".cpu_name, 1 WHERE " + x +
         ".cpu_name != (SELECT cpu_name FROM boards WHERE " + r.row +
         ") ON CONFLICT (type, name_key, cpu_name) DO UPDATE SET results = results + 1;\n" +
         show_spelling(r, x + ".cpu_name", "(" + spelling_wins + ")");
}

// When a result's thread count has just been confirmed, above the row's confirmed count or as its
// first, the row's results follow the new count.
std::string confirmation_added(const std::string& x) {
  const RowSql r(x);
  const std::string confirms = r.networks_at_threads + " >= " + kConfirmations;
  const std::string first = r.confirmed + " IS NULL AND " + confirms;
  const std::string higher = r.confirmed + " < " + x + ".threads AND " + confirms;
  const std::string above = "threads > " + x + ".threads";
  const std::string newly = "threads > confirmed_threads AND threads <= " + x + ".threads";
  return  // The first confirmed count: results claiming more stop counting.
      move_results(r, x, above, false, first) +
      // A higher count confirmed: the results up to it count, this one too.
      move_results(r, x, "threads > " + r.confirmed + " AND threads <= " + x + ".threads", true,
                   higher) +
      // The moved results leave or join the row's sum, and the count is confirmed.
      "UPDATE boards SET score_sum = score_sum + IIF(confirmed_threads IS NULL, -" +
      moved_sum(r, x, above, false, "COALESCE(SUM(score), 0)") + ", " +
      moved_sum(r, x, newly, true, "COALESCE(SUM(score), 0)") + " + " + x +
      ".score), runs = runs + IIF(confirmed_threads IS NULL, -" +
      moved_sum(r, x, above, false, "COUNT(*)") + ", " + moved_sum(r, x, newly, true, "COUNT(*)") +
      " + 1), confirmed_threads = " + x + ".threads, confirmed = 1 WHERE " + r.row +
      " AND (confirmed_threads IS NULL OR confirmed_threads < " + x + ".threads) AND " + confirms +
      ";\n";
}

// A result joins its row: its network and spelling are counted; when its thread count has just
// been confirmed, the row's results follow the new count; then it counts itself if its claim is
// within the confirmed count (or the row has none). The work on spellings, on a confirmation and
// on the result's counted flag runs through the view's trigger (board_triggers()) only when
// there is some: most results use the shown spelling, a thread count already confirmed and count
// as inserted, and a statement that finds nothing to change still costs its cursors on every
// index of its table.
std::string result_added(const std::string& x) {
  const RowSql r(x);
  const std::string confirms = r.networks_at_threads + " >= " + kConfirmations;
  // The result's claim is within the row's confirmed count: read in the row's upsert, the count
  // confirmed before the result came (the result counts at once); read at the end, the count
  // the result left.
  const std::string within =
      "(confirmed_threads IS NULL OR " + x + ".threads <= confirmed_threads)";
  return "INSERT INTO boards (type, name_key, cpu_name, shown_results, stored, "
         "confirmed_threads, confirmed, score_sum, runs, avg_score) VALUES (" +
         x + ".type, " + x + ".name_key, " + x + ".cpu_name, 1, 1, NULL, 0, " + x + ".score, 1, " +
         x +
         ".score) ON CONFLICT (type, name_key) DO UPDATE SET shown_results = shown_results + "
         "(cpu_name = " +
         x + ".cpu_name), stored = stored + 1, score_sum = score_sum + IIF(" + within + ", " + x +
         ".score, 0), runs = runs + IIF(" + within +
         ", 1, 0);\n"
         "INSERT INTO board_networks (type, name_key, threads, network, results) SELECT " +
         x + ".type, " + x + ".name_key, " + x + ".threads, " + x + ".network, 1 WHERE " + x +
         ".network IS NOT NULL ON CONFLICT (type, name_key, threads, network) DO UPDATE SET "
         "results = results + 1;\n"
         "INSERT INTO board_threads (type, name_key, threads, networks) SELECT " +
         x + ".type, " + x + ".name_key, " + x + ".threads, 1 WHERE " + x +
         ".network IS NULL OR (SELECT results FROM board_networks WHERE " + r.row +
         " AND threads = " + x + ".threads AND network = " + x +
         ".network) = 1 ON CONFLICT (type, name_key, threads) DO UPDATE SET networks = networks "
         "+ 1;\n"
         // The rest only when there is some: the row shows another spelling, the result's
         // thread count has just been confirmed, or its counted flag must change.
         "INSERT INTO result_followups (type, name_key, cpu_name, threads, id, score, counted) "
         "SELECT " +
         x + ".type, " + x + ".name_key, " + x + ".cpu_name, " + x + ".threads, " + x + ".id, " +
         x + ".score, " + x + ".counted FROM boards WHERE " + r.row + " AND (cpu_name != " + x +
         ".cpu_name OR ((confirmed_threads IS NULL OR confirmed_threads < " + x + ".threads) AND " +
         confirms + ") OR " + x + ".counted != " + within + ");\n" + settle_row(r);
}

// A result leaves its row: its score if it counted, its network and spelling; the row goes with
// its last result. When its thread count was the confirmed one and loses its confirmation, the
// row falls back to the next confirmed count, or to none (every result counts again).
std::string result_removed(const std::string& x) {
  const RowSql r(x);
  const std::string next_confirmed = "(SELECT threads FROM board_threads WHERE " + r.row +
                                     " AND networks >= " + kConfirmations +
                                     " ORDER BY threads DESC LIMIT 1)";
  const std::string lost = r.confirmed + " = " + x + ".threads AND COALESCE(" +
                           r.networks_at_threads + ", 0) < " + kConfirmations;
  const std::string network = "network = " + x + ".network";
  const std::string above = "threads > " + x + ".threads";
  const std::string lower = "threads > " + next_confirmed + " AND threads <= " + x + ".threads";
  // The best of the other spellings, which the row shows once it has more results than the
  // shown one, or as many and comes first in byte order.
  const std::string best = "(SELECT cpu_name FROM board_spellings WHERE " + r.row +
                           " ORDER BY results DESC, cpu_name LIMIT 1)";
  const std::string best_results = "(SELECT results FROM board_spellings WHERE " + r.row +
                                   " ORDER BY results DESC, cpu_name LIMIT 1)";
  const std::string best_wins = "(" + best_results + " > shown_results OR (" + best_results +
                                " = shown_results AND " + best + " < cpu_name))";
  return "UPDATE boards SET shown_results = shown_results - (cpu_name = " + x +
         ".cpu_name), stored = stored - 1, score_sum = score_sum - " + x + ".score * " + x +
         ".counted, runs = runs - " + x + ".counted WHERE " + r.row +
         ";\n"
         "UPDATE board_networks SET results = results - 1 WHERE " +
         r.row + " AND threads = " + x + ".threads AND " + network +
         ";\n"
         "UPDATE board_threads SET networks = networks - 1 WHERE " +
         r.row + " AND threads = " + x + ".threads AND (" + x +
         ".network IS NULL OR (SELECT results FROM board_networks WHERE " + r.row +
         " AND threads = " + x + ".threads AND " + network +
         ") = 0);\n"
         "DELETE FROM board_networks WHERE " +
         r.row + " AND threads = " + x + ".threads AND " + network +
         " AND results = 0;\n"
         "DELETE FROM board_threads WHERE " +
         r.row + " AND threads = " + x + ".threads AND networks = 0;\n" +
         "UPDATE board_spellings SET results = results - 1 WHERE " + r.row +
         " AND cpu_name = " + x + ".cpu_name;\n" + "DELETE FROM board_spellings WHERE " + r.row +
         " AND cpu_name = " + x + ".cpu_name AND results = 0;\n" + "DELETE FROM boards WHERE " +
         r.row + " AND stored = 0;\n" + show_spelling(r, best, best_wins) +
         // No confirmed count left: every result counts.
         move_results(r, x, above, true, lost + " AND " + next_confirmed + " IS NULL") +
         // A lower count still confirmed: the results above it stop counting.
         move_results(r, x, lower, false, lost + " AND " + next_confirmed + " IS NOT NULL") +
         // The moved results join or leave the row's sum, and the count falls back.
         "UPDATE boards SET score_sum = score_sum + IIF(" + next_confirmed + " IS NULL, " +
         moved_sum(r, x, above, true, "COALESCE(SUM(score), 0)") + ", -" +
         moved_sum(r, x, lower, false, "COALESCE(SUM(score), 0)") + "), runs = runs + IIF(" +
         next_confirmed + " IS NULL, " + moved_sum(r, x, above, true, "COUNT(*)") + ", -" +
         moved_sum(r, x, lower, false, "COUNT(*)") + "), confirmed_threads = " + next_confirmed +
         ", confirmed = " + next_confirmed + " IS NOT NULL WHERE " + r.row + " AND " + lost +
         ";\n" + settle_row(r);
}

// The triggers keep every table above, and the results' counted flags, in the transaction of
// each insert, delete and change of results, whoever makes them. The view holds no rows: a
// result inserted into it runs the work its trigger does (result_added()).
std::string board_triggers() {
  const RowSql r("NEW");
  return "CREATE VIEW result_followups AS SELECT NULL AS type, NULL AS name_key, NULL AS "
         "cpu_name, NULL AS threads, NULL AS id, NULL AS score, NULL AS counted WHERE 0;\n"
         "CREATE TRIGGER result_followups_added INSTEAD OF INSERT ON result_followups BEGIN\n" +
         spelling_added("NEW") + confirmation_added("NEW") +
         "UPDATE results SET counted = NOT counted WHERE id = NEW.id AND NEW.counted != (" +
         r.confirmed + " IS NULL OR NEW.threads <= " + r.confirmed + ");\n" +
         "END;\n"
         "CREATE TRIGGER results_added AFTER INSERT ON results BEGIN\n" +
         result_added("NEW") +
         "END;\n"
         "CREATE TRIGGER results_removed AFTER DELETE ON results BEGIN\n" +
         result_removed("OLD") +
         "END;\n"
         "CREATE TRIGGER results_changed AFTER UPDATE OF cpu_name, type, score, threads, name_key, "
         "network ON results BEGIN\n" +
         result_removed("OLD") + result_added("NEW") + "END;\n";
}

// Every table above and the counted flags made again from the results, for the confirmations in
// board_settings.
constexpr const char* kRebuildBoards = R"sql(
DELETE FROM boards;
DELETE FROM board_networks;
DELETE FROM board_threads;
DELETE FROM board_spellings;
INSERT INTO board_networks (type, name_key, threads, network, results)
SELECT type, name_key, threads, network, COUNT(*) FROM results WHERE network IS NOT NULL
GROUP BY type, name_key, threads, network;
INSERT INTO board_threads (type, name_key, threads, networks)
SELECT type, name_key, threads, SUM(networks) FROM (
  SELECT type, name_key, threads, COUNT(*) AS networks FROM board_networks
  GROUP BY type, name_key, threads
  UNION ALL
  SELECT type, name_key, threads, COUNT(*) FROM results WHERE network IS NULL
  GROUP BY type, name_key, threads)
GROUP BY type, name_key, threads;
INSERT INTO board_spellings (type, name_key, cpu_name, results)
SELECT type, name_key, cpu_name, COUNT(*) FROM results GROUP BY type, name_key, cpu_name;
INSERT INTO boards (type, name_key, cpu_name, shown_results, stored, confirmed_threads,
                    confirmed, score_sum, runs, avg_score)
SELECT type, name_key, '', 0, COUNT(*), NULL, 0, 0, 0, 0 FROM results GROUP BY type, name_key;
UPDATE boards SET confirmed_threads = (
  SELECT MAX(threads) FROM board_threads AS t
  WHERE t.type = boards.type AND t.name_key = boards.name_key
    AND t.networks >= (SELECT value FROM board_settings WHERE name = 'confirmations'));
UPDATE boards SET confirmed = confirmed_threads IS NOT NULL, cpu_name = (
  SELECT cpu_name FROM board_spellings AS s
  WHERE s.type = boards.type AND s.name_key = boards.name_key
  ORDER BY results DESC, cpu_name LIMIT 1);
UPDATE boards SET shown_results = (
  SELECT results FROM board_spellings AS s
  WHERE s.type = boards.type AND s.name_key = boards.name_key AND s.cpu_name = boards.cpu_name);
DELETE FROM board_spellings WHERE cpu_name = (
  SELECT cpu_name FROM boards AS b
  WHERE b.type = board_spellings.type AND b.name_key = board_spellings.name_key);
UPDATE results SET counted = 0 WHERE counted = 1 AND threads > (
  SELECT confirmed_threads FROM boards AS b
  WHERE b.type = results.type AND b.name_key = results.name_key);
UPDATE results SET counted = 1 WHERE counted = 0 AND NOT threads > COALESCE((
  SELECT confirmed_threads FROM boards AS b
  WHERE b.type = results.type AND b.name_key = results.name_key), threads);
UPDATE boards SET score_sum = counted.total, runs = counted.results, avg_score = counted.mean
FROM (
  SELECT type, name_key, SUM(score) AS total, MAX(runs) AS results,
         SUM(CASE WHEN place > trim AND place <= runs - trim THEN score ELSE 0 END)
           / MAX(runs - 2 * trim) AS mean
  FROM (
    SELECT type, name_key, score,
           ROW_NUMBER() OVER (PARTITION BY type, name_key ORDER BY score) AS place,
           COUNT(*) OVER (PARTITION BY type, name_key) AS runs,
           (COUNT(*) OVER (PARTITION BY type, name_key) + 5) / 10 AS trim
    FROM results WHERE counted = 1)
  GROUP BY type, name_key) AS counted
WHERE boards.type = counted.type AND boards.name_key = counted.name_key;
)sql";

// A prepared statement, finalised when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, const std::string& text) {
    check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
  }
  void bind(int index, int64_t number) { check(sqlite3_bind_int64(statement_, index, number)); }

  // Advances to the next row; false when there is none.
  bool step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code != SQLITE_DONE) fail();
    return false;
  }
  std::string text(int column) {
    const auto* bytes = sqlite3_column_text(statement_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
  }
  int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
  // Makes the statement ready to run again with new values.
  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  void check(int code) {
    if (code != SQLITE_OK) fail();
  }
  [[noreturn]] void fail() {
    const std::string reason = "database " + path_ + ": " + sqlite3_errmsg(db_);
    // Cut off by the read budget (the progress handler): the database is slow, not broken.
    if ((sqlite3_extended_errcode(db_) & 0xff) == SQLITE_INTERRUPT) throw StoreUnavailable(reason);
    throw std::runtime_error(reason);
  }

  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* db, const char* sql, const std::string& path) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string reason = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw std::runtime_error("database " + path + ": " + reason);
  }
}

int64_t pragma_integer(sqlite3* db, const char* sql, const std::string& path) {
  Statement statement(db, sql, path);
  return statement.step() ? statement.integer(0) : 0;
}

sqlite3* open_connection(const std::string& path, int busy_timeout_ms = kBusyTimeoutMs) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close(db);
    throw std::runtime_error("cannot open database " + path + ": " + reason);
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  sqlite3_extended_result_codes(db, 1);
  return db;
}

// Virtual-machine steps between two looks at a read's deadline (a few microseconds of work).
constexpr int kProgressSteps = 1000;

// SQLite's progress handler: a non-zero return interrupts the statement.
int past_deadline(void* reader) {
  const auto deadline = *static_cast<const std::chrono::steady_clock::time_point*>(reader);
  return std::chrono::steady_clock::now() > deadline ? 1 : 0;
}

}  // namespace

// One read connection for the length of one read, with the read's deadline set; StoreUnavailable
// when none becomes free before the deadline. An unbudgeted read (the whole table, for checks)
// waits for a connection as long as the others but then runs to its end.
class SqliteStore::ReadLease {
 public:
  explicit ReadLease(SqliteStore& store, bool budgeted = true) : store_(store) {
    const auto deadline = std::chrono::steady_clock::now() + store.read_budget_;
    std::unique_lock lock(store.readers_mutex_);
    if (!store.reader_returned_.wait_until(lock, deadline,
                                           [&] { return !store.idle_readers_.empty(); })) {
      throw StoreUnavailable("database " + store.path_ +
                             ": no read connection became free within " +
                             std::to_string(store.read_budget_.count()) + " ms");
    }
    reader_ = store.idle_readers_.back();
    store.idle_readers_.pop_back();
    reader_->deadline = budgeted ? deadline : std::chrono::steady_clock::time_point::max();
  }
  ~ReadLease() {
    {
      std::lock_guard lock(store_.readers_mutex_);
      store_.idle_readers_.push_back(reader_);
    }
    store_.reader_returned_.notify_one();
  }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

  sqlite3* db() const { return reader_->db; }

 private:
  SqliteStore& store_;
  Reader* reader_ = nullptr;
};

namespace {

// tarnwick_name_key(name): name_key() in SQL, for the migration that gives every stored result
// its key. Keys already worked out are kept, since most results share a few names.
void name_key_function(sqlite3_context* context, int, sqlite3_value** values) {
  auto& known =
      *static_cast<std::unordered_map<std::string, std::string>*>(sqlite3_user_data(context));
  const auto* bytes = sqlite3_value_text(values[0]);
  const std::string name(bytes ? reinterpret_cast<const char*>(bytes) : "",
                         static_cast<size_t>(sqlite3_value_bytes(values[0])));
  auto found = known.find(name);
  if (found == known.end()) found = known.emplace(name, name_key(name)).first;
  sqlite3_result_text(context, found->second.data(), static_cast<int>(found->second.size()),
                      SQLITE_TRANSIENT);
}

bool has_table(sqlite3* db, const std::string& table, const std::string& path) {
  Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", path);
  query.bind(1, table);
  return query.step();
}

}  // namespace

// Brings the file to the current layout in one transaction: a new file gets every table; an
// older one gets its results copied into the new table with their names' keys (the address
// hashes kept where layout 4 had them) and every board table built from them, so rows whose
// names share a key are merged. Another process may be doing the same at the same moment, so the
// version is read again under the write lock. When `confirmations` differs from the number the
// boards were built for, they are built again for it.
void SqliteStore::migrate(const std::string& path, std::optional<int64_t> confirmations) {
  execute(writer_, "BEGIN IMMEDIATE", path);
  try {
    const int64_t version = pragma_integer(writer_, "PRAGMA user_version", path);
    bool rebuild = false;
    if (version < kSchemaVersion) {
      const bool had_results = has_table(writer_, "results", path);
      execute(writer_,
              "DROP TRIGGER IF EXISTS results_added; DROP TRIGGER IF EXISTS results_removed; "
              "DROP TRIGGER IF EXISTS results_changed; DROP TABLE IF EXISTS boards;",
              path);
      if (had_results) execute(writer_, "ALTER TABLE results RENAME TO results_before", path);
      execute(writer_, kResultsTable, path);
      if (had_results) {
        std::unordered_map<std::string, std::string> known;
        sqlite3_create_function_v2(writer_, "tarnwick_name_key", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC, &known, name_key_function,
                                   nullptr, nullptr, nullptr);
        const std::string copy =
            std::string(
                "INSERT INTO results (id, cpu_name, type, score, threads, submitted_at, "
                "address_hash, name_key, network) SELECT id, cpu_name, type, score, "
                "threads, submitted_at, ") +
            (version >= 4 ? "address_hash" : "NULL") +
            ", tarnwick_name_key(cpu_name), NULL FROM results_before; DROP TABLE results_before;";
        try {
          execute(writer_, copy.c_str(), path);
        } catch (...) {
          sqlite3_create_function_v2(writer_, "tarnwick_name_key", 1, SQLITE_UTF8, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
          throw;
        }
        sqlite3_create_function_v2(writer_, "tarnwick_name_key", 1, SQLITE_UTF8, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
      }
      execute(writer_, kResultsIndexes, path);
      execute(writer_, kBoardTables, path);
      execute(writer_, board_triggers().c_str(), path);
      const std::string settings =
          "INSERT INTO board_settings (name, value) VALUES ('confirmations', " +
          std::to_string(confirmations.value_or(kDefaultConfirmations)) + ")";
      execute(writer_, settings.c_str(), path);
      const std::string mark = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                               "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
      execute(writer_, mark.c_str(), path);
      rebuild = had_results;
    }
    const int64_t kept = pragma_integer(
        writer_, "SELECT value FROM board_settings WHERE name = 'confirmations'", path);
    if (confirmations && *confirmations != kept) {
      Statement change(writer_, "UPDATE board_settings SET value = ?1 WHERE name = 'confirmations'",
                       path);
      change.bind(1, *confirmations);
      change.step();
      rebuild = true;
    }
    if (rebuild) execute(writer_, kRebuildBoards, path);
    execute(writer_, "COMMIT", path);
  } catch (...) {
    sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

SqliteStore::SqliteStore(const std::string& path, int read_connections,
                         std::chrono::milliseconds read_budget,
                         std::optional<int64_t> confirmations)
    : read_budget_(read_budget), path_(path) {
  try {
    writer_ = open_connection(path);
    // Checks the file before anything is written to it: a file that is not a database, or one
    // that belongs to another program, is refused untouched.
    const int64_t application_id = pragma_integer(writer_, "PRAGMA application_id", path);
    if (application_id != 0 && application_id != kApplicationId) {
      throw std::runtime_error("database " + path + ": not a Tarnwick leaderboard database");
    }
    const int64_t version = pragma_integer(writer_, "PRAGMA user_version", path);
    if (version > kSchemaVersion) {
      throw std::runtime_error("database " + path + ": made by a newer server (layout " +
                               std::to_string(version) + ")");
    }
    {
      Statement check(writer_, "PRAGMA quick_check", path);
      if (check.step() && check.text(0) != "ok") {
        throw std::runtime_error("database " + path + " is damaged: " + check.text(0));
      }
    }
    // WAL with FULL sync: a commit is on disk, WAL included, before it is acknowledged.
    {
      Statement wal(writer_, "PRAGMA journal_mode=WAL", path);
      if (!wal.step() || wal.text(0) != "wal") {
        throw std::runtime_error("database " + path + ": cannot switch to write-ahead logging");
      }
    }
    execute(writer_, "PRAGMA synchronous=FULL", path);
    migrate(path, confirmations);
    if (pragma_integer(writer_, "PRAGMA application_id", path) != kApplicationId) {
      throw std::runtime_error("database " + path + ": cannot mark the file");
    }
    // A submission's triggers change a dozen pages; the statement journal that can undo them
    // stays in memory instead of going through a temporary file with every insert. Set after
    // the layout work above, whose sorts over every result stay on disk.
    execute(writer_, "PRAGMA temp_store=MEMORY", path);
    for (int i = 0; i < std::max(1, read_connections); ++i) {
      auto reader = std::make_unique<Reader>();
      // A reader waits for a lock (a checkpoint, say) no longer than its budget.
      reader->db = open_connection(path, static_cast<int>(read_budget.count()));
      sqlite3_progress_handler(reader->db, kProgressSteps, past_deadline, &reader->deadline);
      idle_readers_.push_back(reader.get());
      readers_.push_back(std::move(reader));
    }
  } catch (...) {
    for (const auto& reader : readers_) sqlite3_close(reader->db);
    sqlite3_close(writer_);
    throw;
  }
}

SqliteStore::~SqliteStore() {
  insert_.reset();
  for (const auto& reader : readers_) sqlite3_close(reader->db);
  // The last connection to close checkpoints the log into the main file.
  sqlite3_close(writer_);
}

void SqliteStore::add(const Submission& submission) {
  PendingWrite entry;
  entry.submission = &submission;
  entry.name_key = name_key(submission.cpu_name);
  entry.submitted_at = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  std::unique_lock lock(queue_mutex_);
  queue_.push_back(&entry);
  waiting_writes_ += 1;
  // Whoever finds no commit in progress writes everything queued so far, its own entry included;
  // the others wait for that commit, or for their turn to write the next batch.
  while (!entry.done) {
    if (committing_) {
      queue_changed_.wait(lock);
      continue;
    }
    committing_ = true;
    std::vector<PendingWrite*> batch;
    batch.swap(queue_);
    lock.unlock();
    std::optional<Failure> failure;
    try {
      const CountedWrite counted(generation_);
      write_batch(batch);
    } catch (const StoreUnavailable& e) {
      failure = Failure{true, e.what()};
    } catch (const std::exception& e) {
      failure = Failure{false, e.what()};
    }
    lock.lock();
    for (PendingWrite* write : batch) {
      write->done = true;
      write->failure = failure;
    }
    committing_ = false;
    queue_changed_.notify_all();
  }
  waiting_writes_ -= 1;
  // Each waiter throws an exception of its own, not one shared between threads.
  if (entry.failure && entry.failure->unavailable) throw StoreUnavailable(entry.failure->reason);
  if (entry.failure) throw std::runtime_error(entry.failure->reason);
}

// The insert of a submission, prepared once: with its triggers it is a long program to compile.
struct SqliteStore::Insert {
  Statement statement;
};

void SqliteStore::write_batch(const std::vector<PendingWrite*>& batch) {
  std::lock_guard lock(write_mutex_);
  execute(writer_, "BEGIN IMMEDIATE", path_);
  try {
    if (!insert_) {
      insert_.reset(new Insert{Statement(
          writer_,
          "INSERT INTO results (cpu_name, type, score, threads, submitted_at, address_hash, "
          "name_key, network) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          path_)});
    }
    Statement& insert = insert_->statement;
    for (const PendingWrite* write : batch) {
      const Submission& submission = *write->submission;
      insert.reset();
      insert.bind(1, submission.cpu_name);
      insert.bind(2, submission.type);
      insert.bind(3, int64_t{submission.score});
      insert.bind(4, int64_t{submission.threads});
      insert.bind(5, write->submitted_at);
      if (!submission.address_hash.empty()) insert.bind(6, submission.address_hash);
      insert.bind(7, write->name_key);
      if (!submission.network.empty()) insert.bind(8, submission.network);
      insert.step();
    }
    insert.reset();
    execute(writer_, "COMMIT", path_);
  } catch (...) {
    if (insert_) insert_->statement.reset();
    sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  commits_ += 1;
  submissions_ += batch.size();
}

WriteCounts SqliteStore::write_counts() const {
  return WriteCounts{submissions_.load(), commits_.load()};
}

std::vector<BoardRow> SqliteStore::board(const std::string& type, int64_t limit) {
  ReadLease reader(*this);
  Statement query(reader.db(),
                  "SELECT cpu_name, avg_score, runs, confirmed FROM boards WHERE type = ?1 "
                  "ORDER BY confirmed DESC, avg_score DESC, cpu_name ASC LIMIT ?2",
                  path_);
  query.bind(1, type);
  query.bind(2, limit);
  std::vector<BoardRow> rows;
  while (query.step()) {
    rows.push_back(
        BoardRow{query.text(0), query.integer(1), query.integer(2), query.integer(3) != 0});
  }
  return rows;
}

std::vector<RankedRow> SqliteStore::search(const std::string& type, const std::string& text,
                                           int64_t limit) {
  ReadLease reader(*this);
  // The places come from the same rows and order as board(), numbered before the keys are
  // matched; the cost is one pass over the processors of the board, not over its results. SQLite's
  // lower() folds ASCII letters only, which is what the page promises.
  Statement query(reader.db(),
                  "SELECT place, cpu_name, avg_score, runs, confirmed FROM ("
                  "  SELECT cpu_name, name_key, avg_score, runs, confirmed,"
                  "         ROW_NUMBER() OVER (ORDER BY confirmed DESC, avg_score DESC,"
                  "                            cpu_name ASC) AS place"
                  "  FROM boards WHERE type = ?1) "
                  "WHERE instr(lower(name_key), lower(?2)) > 0 ORDER BY place LIMIT ?3",
                  path_);
  query.bind(1, type);
  query.bind(2, name_key(text));
  query.bind(3, limit);
  std::vector<RankedRow> rows;
  while (query.step()) {
    rows.push_back(RankedRow{query.integer(0), BoardRow{query.text(1), query.integer(2),
                                                        query.integer(3), query.integer(4) != 0}});
  }
  return rows;
}

int64_t SqliteStore::delete_in_one_transaction(const std::function<int64_t()>& deletes) {
  std::lock_guard lock(write_mutex_);
  const CountedWrite counted(generation_);
  execute(writer_, "BEGIN IMMEDIATE", path_);
  try {
    const int64_t removed = deletes();
    execute(writer_, "COMMIT", path_);
    return removed;
  } catch (...) {
    sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int64_t SqliteStore::remove(const std::string& cpu_name, const std::optional<std::string>& type) {
  const std::string key = name_key(cpu_name);
  return delete_in_one_transaction([&] {
    // What the triggers keep goes first, so that they have nothing to keep while the results go.
    for (const char* table : {"boards", "board_networks", "board_threads", "board_spellings"}) {
      const std::string sql = std::string("DELETE FROM ") + table +
                              " WHERE type IN ('single', 'multi') AND name_key = ?1 AND "
                              "(?2 IS NULL OR type = ?2)";
      Statement rows(writer_, sql.c_str(), path_);
      rows.bind(1, key);
      if (type) rows.bind(2, *type);
      rows.step();
    }
    // The results that count and those that do not, each through its own index.
    int64_t removed = 0;
    for (const char* counted : {"1", "0"}) {
      const std::string sql =
          std::string(
              "DELETE FROM results WHERE type IN ('single', 'multi') AND name_key = ?1 "
              "AND (?2 IS NULL OR type = ?2) AND counted = ") +
          counted;
      Statement erase(writer_, sql.c_str(), path_);
      erase.bind(1, key);
      if (type) erase.bind(2, *type);
      erase.step();
      removed += sqlite3_changes64(writer_);
    }
    return removed;
  });
}

std::vector<StoredResult> SqliteStore::list(const ResultQuery& query) {
  ReadLease reader(*this, false);
  // A name's results are found through their rows' index, the others newest first by id.
  Statement select(reader.db(),
                   query.cpu_name.empty()
                       ? "SELECT cpu_name, type, score, threads, COALESCE(address_hash, ''), "
                         "submitted_at FROM results WHERE (?1 IS NULL OR address_hash = ?1) "
                         "AND (?2 IS NULL OR submitted_at >= ?2) ORDER BY id DESC LIMIT ?3"
                       : "SELECT cpu_name, type, score, threads, COALESCE(address_hash, ''), "
                         "submitted_at FROM results WHERE (?1 IS NULL OR address_hash = ?1) "
                         "AND (?2 IS NULL OR submitted_at >= ?2) AND id IN ("
                         "SELECT id FROM results WHERE type IN ('single', 'multi') "
                         "AND name_key = ?4 AND counted = 1 UNION ALL "
                         "SELECT id FROM results WHERE type IN ('single', 'multi') "
                         "AND name_key = ?4 AND counted = 0) ORDER BY id DESC LIMIT ?3",
                   path_);
  if (!query.address_hash.empty()) select.bind(1, query.address_hash);
  if (query.since) select.bind(2, *query.since);
  select.bind(3, query.limit > 0 ? query.limit : int64_t{-1});
  if (!query.cpu_name.empty()) select.bind(4, name_key(query.cpu_name));
  std::vector<StoredResult> results;
  while (select.step()) {
    results.push_back(StoredResult{
        Submission{select.text(0), select.text(1), static_cast<int32_t>(select.integer(2)),
                   static_cast<int32_t>(select.integer(3)), select.text(4)},
        select.integer(5)});
  }
  return results;
}

int64_t SqliteStore::remove_flood(const std::string& address_hash, int64_t since) {
  return delete_in_one_transaction([&] {
    Statement erase(writer_, "DELETE FROM results WHERE address_hash = ?1 AND submitted_at >= ?2",
                    path_);
    erase.bind(1, address_hash);
    erase.bind(2, since);
    erase.step();
    return sqlite3_changes64(writer_);
  });
}

std::vector<Submission> SqliteStore::all_results() {
  ReadLease reader(*this, false);
  Statement query(reader.db(),
                  "SELECT cpu_name, type, score, threads, COALESCE(network, '') FROM results "
                  "ORDER BY id",
                  path_);
  std::vector<Submission> results;
  while (query.step()) {
    results.push_back(Submission{query.text(0), query.text(1),
                                 static_cast<int32_t>(query.integer(2)),
                                 static_cast<int32_t>(query.integer(3)), "", query.text(4)});
  }
  return results;
}

}  // namespace tarnwick::server
