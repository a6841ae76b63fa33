#include "server/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace tarnwick::server {
namespace {

// Marks the file as a Tarnwick leaderboard ("TWLB") and gives the layout's version: 1 had the
// results only; 2 adds each board's per-processor sum and count, kept by triggers; 3 makes the
// mean a trimmed one (below); 4 keeps each result's address hash.
constexpr int kApplicationId = 0x54574C42;
constexpr int kSchemaVersion = 4;
// How long a statement waits for another process (the moderation command) holding the lock.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kResultsSchema = R"sql(
CREATE TABLE IF NOT EXISTS results (
  id INTEGER PRIMARY KEY,
  cpu_name TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('single', 'multi')),
  score INTEGER NOT NULL,
  threads INTEGER NOT NULL,
  submitted_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS results_board ON results (type, cpu_name, score);
)sql";

// Layout 2: one row per board and processor with the sum and count of its scores and their
// mean, so that a board read costs the rows it returns.
constexpr const char* kBoardsTable = R"sql(
CREATE TABLE boards (
  type TEXT NOT NULL,
  cpu_name TEXT NOT NULL,
  score_sum INTEGER NOT NULL,
  runs INTEGER NOT NULL,
  avg_score INTEGER NOT NULL,
  PRIMARY KEY (type, cpu_name)
) WITHOUT ROWID;
CREATE INDEX boards_rank ON boards (type, avg_score DESC, cpu_name);
INSERT INTO boards (type, cpu_name, score_sum, runs, avg_score)
SELECT type, cpu_name, SUM(score), COUNT(*), 0 FROM results GROUP BY type, cpu_name;
)sql";

// Sets the trimmed mean (BoardRow in server/result_store.h) of the row of ROW.type and
// ROW.cpu_name from its sum and count less its lowest and highest results, which the results
// index gives in order: a write costs the results it trims, not every result of the row.
std::string trimmed_mean_update(const std::string& row) {
  const std::string key = "type = " + row + ".type AND cpu_name = " + row + ".cpu_name";
  const std::string trim = "(SELECT (runs + 5) / 10 FROM boards WHERE " + key + ")";
  const auto end_sum = [&](const char* order) {
    return "(SELECT COALESCE(SUM(score), 0) FROM (SELECT score FROM results WHERE " + key +
           " ORDER BY score " + order + " LIMIT " + trim + "))";
  };
  return "UPDATE boards SET avg_score = (score_sum - " + end_sum("ASC") + " - " + end_sum("DESC") +
         ") / (runs - 2 * ((runs + 5) / 10)) WHERE " + key + ";\n";
}

// Layout 3: the triggers keep the sums, counts and trimmed means in the transaction of every
// insert, delete and change, whoever makes them; the means are built once from the results when
// an older file is opened.
std::string boards_triggers() {
  const std::string added =
      "INSERT INTO boards (type, cpu_name, score_sum, runs, avg_score) "
      "VALUES (NEW.type, NEW.cpu_name, NEW.score, 1, NEW.score) "
      "ON CONFLICT (type, cpu_name) DO UPDATE SET "
      "score_sum = score_sum + excluded.score_sum, runs = runs + 1;\n" +
      trimmed_mean_update("NEW");
  const std::string removed =
      "UPDATE boards SET score_sum = score_sum - OLD.score, runs = runs - 1 "
      "WHERE type = OLD.type AND cpu_name = OLD.cpu_name;\n"
      "DELETE FROM boards WHERE type = OLD.type AND cpu_name = OLD.cpu_name AND runs = 0;\n" +
      trimmed_mean_update("OLD");
  return "DROP TRIGGER IF EXISTS results_added;\n"
         "DROP TRIGGER IF EXISTS results_removed;\n"
         "DROP TRIGGER IF EXISTS results_changed;\n"
         "CREATE TRIGGER results_added AFTER INSERT ON results BEGIN\n" +
         added +
         "END;\n"
         "CREATE TRIGGER results_removed AFTER DELETE ON results BEGIN\n" +
         removed +
         "END;\n"
         "CREATE TRIGGER results_changed AFTER UPDATE OF cpu_name, type, score ON results BEGIN\n" +
         removed + added + "END;\n";
}

// Layout 4: the keyed hash of each result's submitter address (NULL for the results stored
// before), and an index to find one address's results by time.
constexpr const char* kAddressHashes = R"sql(
ALTER TABLE results ADD COLUMN address_hash TEXT;
CREATE INDEX results_address ON results (address_hash, submitted_at);
)sql";

// Every row's trimmed mean from its results at once, for a file of an older layout.
constexpr const char* kTrimmedMeans = R"sql(
UPDATE boards SET avg_score = kept.mean FROM (
  SELECT type, cpu_name, SUM(score) / COUNT(*) AS mean FROM (
    SELECT type, cpu_name, score,
           ROW_NUMBER() OVER (PARTITION BY type, cpu_name ORDER BY score) AS place,
           COUNT(*) OVER (PARTITION BY type, cpu_name) AS runs
    FROM results)
  WHERE place > (runs + 5) / 10 AND place <= runs - (runs + 5) / 10
  GROUP BY type, cpu_name) AS kept
WHERE boards.type = kept.type AND boards.cpu_name = kept.cpu_name;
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

// Brings the file to the current layout in one transaction: a new file gets every table, a
// layout-1 file gets the boards built from its results, a layout-2 file the triggers and means
// of layout 3, a layout-3 file the address hashes. Another process may be doing the same
// at the same moment, so the version is read again under the write lock.
void SqliteStore::migrate(const std::string& path) {
  execute(writer_, "BEGIN IMMEDIATE", path);
  try {
    const int64_t version = pragma_integer(writer_, "PRAGMA user_version", path);
    if (version < kSchemaVersion) {
      execute(writer_, kResultsSchema, path);
      if (version < 2) execute(writer_, kBoardsTable, path);
      if (version < 3) {
        execute(writer_, boards_triggers().c_str(), path);
        execute(writer_, kTrimmedMeans, path);
      }
      execute(writer_, kAddressHashes, path);
      const std::string mark = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                               "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
      execute(writer_, mark.c_str(), path);
    }
    execute(writer_, "COMMIT", path);
  } catch (...) {
    sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

SqliteStore::SqliteStore(const std::string& path, int read_connections,
                         std::chrono::milliseconds read_budget)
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
    migrate(path);
    if (pragma_integer(writer_, "PRAGMA application_id", path) != kApplicationId) {
      throw std::runtime_error("database " + path + ": cannot mark the file");
    }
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
  for (const auto& reader : readers_) sqlite3_close(reader->db);
  // The last connection to close checkpoints the log into the main file.
  sqlite3_close(writer_);
}

void SqliteStore::add(const Submission& submission) {
  PendingWrite entry;
  entry.submission = &submission;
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
    std::exception_ptr error;
    try {
      const CountedWrite counted(generation_);
      write_batch(batch);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    for (PendingWrite* write : batch) {
      write->done = true;
      write->error = error;
    }
    committing_ = false;
    queue_changed_.notify_all();
  }
  waiting_writes_ -= 1;
  if (entry.error) std::rethrow_exception(entry.error);
}

void SqliteStore::write_batch(const std::vector<PendingWrite*>& batch) {
  std::lock_guard lock(write_mutex_);
  execute(writer_, "BEGIN IMMEDIATE", path_);
  try {
    Statement insert(writer_,
                     "INSERT INTO results (cpu_name, type, score, threads, submitted_at, "
                     "address_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     path_);
    for (const PendingWrite* write : batch) {
      const Submission& submission = *write->submission;
      insert.reset();
      insert.bind(1, submission.cpu_name);
      insert.bind(2, submission.type);
      insert.bind(3, int64_t{submission.score});
      insert.bind(4, int64_t{submission.threads});
      insert.bind(5, write->submitted_at);
      if (!submission.address_hash.empty()) insert.bind(6, submission.address_hash);
      insert.step();
    }
    execute(writer_, "COMMIT", path_);
  } catch (...) {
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
                  "SELECT cpu_name, avg_score, runs FROM boards WHERE type = ?1 "
                  "ORDER BY avg_score DESC, cpu_name ASC LIMIT ?2",
                  path_);
  query.bind(1, type);
  query.bind(2, limit);
  std::vector<BoardRow> rows;
  while (query.step()) rows.push_back(BoardRow{query.text(0), query.integer(1), query.integer(2)});
  return rows;
}

std::vector<RankedRow> SqliteStore::search(const std::string& type, const std::string& text,
                                           int64_t limit) {
  ReadLease reader(*this);
  // The places come from the same rows and order as board(), numbered before the names are
  // matched; the cost is one pass over the processors of the board, not over its results. SQLite's
  // lower() folds ASCII letters only, which is what the page promises.
  Statement query(reader.db(),
                  "SELECT place, cpu_name, avg_score, runs FROM ("
                  "  SELECT cpu_name, avg_score, runs,"
                  "         ROW_NUMBER() OVER (ORDER BY avg_score DESC, cpu_name ASC) AS place"
                  "  FROM boards WHERE type = ?1) "
                  "WHERE instr(lower(cpu_name), lower(?2)) > 0 ORDER BY place LIMIT ?3",
                  path_);
  query.bind(1, type);
  query.bind(2, text);
  query.bind(3, limit);
  std::vector<RankedRow> rows;
  while (query.step()) {
    rows.push_back(
        RankedRow{query.integer(0), BoardRow{query.text(1), query.integer(2), query.integer(3)}});
  }
  return rows;
}

int64_t SqliteStore::delete_in_one_transaction(const std::function<void()>& deletes) {
  std::lock_guard lock(write_mutex_);
  const CountedWrite counted(generation_);
  execute(writer_, "BEGIN IMMEDIATE", path_);
  try {
    deletes();
    const int64_t removed = sqlite3_changes64(writer_);
    execute(writer_, "COMMIT", path_);
    return removed;
  } catch (...) {
    sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int64_t SqliteStore::remove(const std::string& cpu_name, const std::optional<std::string>& type) {
  return delete_in_one_transaction([&] {
    // The rows go first, so that the triggers have no mean to keep while the results go.
    Statement rows(writer_, "DELETE FROM boards WHERE cpu_name = ?1 AND (?2 IS NULL OR type = ?2)",
                   path_);
    rows.bind(1, cpu_name);
    if (type) rows.bind(2, *type);
    rows.step();
    Statement erase(writer_,
                    "DELETE FROM results WHERE cpu_name = ?1 AND (?2 IS NULL OR type = ?2)", path_);
    erase.bind(1, cpu_name);
    if (type) erase.bind(2, *type);
    erase.step();
  });
}

std::vector<StoredResult> SqliteStore::list(const ResultQuery& query) {
  ReadLease reader(*this, false);
  Statement select(reader.db(),
                   "SELECT cpu_name, type, score, threads, COALESCE(address_hash, ''), "
                   "submitted_at FROM results WHERE (?1 IS NULL OR address_hash = ?1) "
                   "AND (?2 IS NULL OR submitted_at >= ?2) ORDER BY id DESC LIMIT ?3",
                   path_);
  if (!query.address_hash.empty()) select.bind(1, query.address_hash);
  if (query.since) select.bind(2, *query.since);
  select.bind(3, query.limit > 0 ? query.limit : int64_t{-1});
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
  });
}

std::vector<Submission> SqliteStore::all_results() {
  ReadLease reader(*this, false);
  Statement query(reader.db(), "SELECT cpu_name, type, score, threads FROM results ORDER BY id",
                  path_);
  std::vector<Submission> results;
  while (query.step()) {
    results.push_back(Submission{query.text(0), query.text(1),
                                 static_cast<int32_t>(query.integer(2)),
                                 static_cast<int32_t>(query.integer(3))});
  }
  return results;
}

}  // namespace tarnwick::server
