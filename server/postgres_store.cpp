#include "server/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace tarnwick::server {
namespace {

using Clock = std::chrono::steady_clock;

// Making the tables waits for other servers that start at the same moment; it has a longer
// deadline than a request.
constexpr auto kSchemaBudget = std::chrono::seconds(10);
// TCP keep-alive probes and an unacknowledged-data limit let the kernel notice a host that
// stopped answering on a connection that sits idle in the pool.
constexpr const char* kKeepAliveIdleSeconds = "5";
constexpr const char* kKeepAliveIntervalSeconds = "2";
constexpr const char* kKeepAliveCount = "2";
constexpr const char* kTcpUserTimeoutMs = "5000";
// Old rows of the allowance table are dropped every this many checks.
constexpr uint64_t kRateSweepInterval = 1024;

// Marks the layout of the tables; kept in the database so that a newer server can tell. 1 kept
// the boards' plain means in the statement that adds a result; 2 keeps trimmed means (BoardRow
// in server/result_store.h) by triggers; 3 keeps each result's address hash.
constexpr int64_t kSchemaVersion = 3;

// Names are compared and sorted byte by byte ("C" collation), as on the SQLite store.
// Made in one transaction under a lock of its own, so that servers starting together do not
// trip over each other.
constexpr const char* kSchema = R"sql(
SELECT pg_advisory_xact_lock(1415007298);
CREATE TABLE IF NOT EXISTS tarnwick_schema (version integer NOT NULL);
CREATE TABLE IF NOT EXISTS results (
  id bigserial PRIMARY KEY,
  cpu_name text COLLATE "C" NOT NULL,
  type text NOT NULL CHECK (type IN ('single', 'multi')),
  score integer NOT NULL,
  threads integer NOT NULL,
  submitted_at bigint NOT NULL
);
CREATE INDEX IF NOT EXISTS results_name ON results (cpu_name, type);
CREATE TABLE IF NOT EXISTS boards (
  type text NOT NULL,
  cpu_name text COLLATE "C" NOT NULL,
  score_sum bigint NOT NULL,
  runs bigint NOT NULL,
  avg_score bigint NOT NULL,
  PRIMARY KEY (type, cpu_name)
);
CREATE INDEX IF NOT EXISTS boards_rank ON boards (type, avg_score DESC, cpu_name);
CREATE TABLE IF NOT EXISTS rate_limits (
  address text PRIMARY KEY,
  tokens double precision NOT NULL,
  updated double precision NOT NULL,
  allowed boolean NOT NULL
);
INSERT INTO tarnwick_schema (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM tarnwick_schema);
DO $layout$ BEGIN
IF (SELECT max(version) FROM tarnwick_schema) < 2 THEN
  CREATE INDEX results_board ON results (type, cpu_name, score);
  -- The trimmed mean of one row from its sum and count less its lowest and highest results,
  -- which the index gives in order. Each statement of a trigger sees what other transactions
  -- committed before it, so of two submissions of one name the later to lock the row counts
  -- both.
  CREATE FUNCTION tarnwick_trimmed_mean(board_type text, name text) RETURNS void
  LANGUAGE plpgsql AS $function$
  DECLARE
    trimmed bigint;
  BEGIN
    SELECT (runs + 5) / 10 INTO trimmed FROM boards WHERE type = board_type AND cpu_name = name;
    IF NOT FOUND THEN RETURN; END IF;
    UPDATE boards SET avg_score = (score_sum
        - (SELECT coalesce(sum(score), 0) FROM (SELECT score FROM results
             WHERE type = board_type AND cpu_name = name ORDER BY score ASC LIMIT trimmed) low)
        - (SELECT coalesce(sum(score), 0) FROM (SELECT score FROM results
             WHERE type = board_type AND cpu_name = name ORDER BY score DESC LIMIT trimmed) high))
      / (runs - 2 * trimmed)
    WHERE type = board_type AND cpu_name = name;
  END $function$;
  CREATE FUNCTION tarnwick_results_changed() RETURNS trigger
  LANGUAGE plpgsql AS $function$
  BEGIN
    IF TG_OP IN ('DELETE', 'UPDATE') THEN
      UPDATE boards SET score_sum = score_sum - OLD.score, runs = runs - 1
      WHERE type = OLD.type AND cpu_name = OLD.cpu_name;
      DELETE FROM boards WHERE type = OLD.type AND cpu_name = OLD.cpu_name AND runs = 0;
      PERFORM tarnwick_trimmed_mean(OLD.type, OLD.cpu_name);
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
      INSERT INTO boards (type, cpu_name, score_sum, runs, avg_score)
      VALUES (NEW.type, NEW.cpu_name, NEW.score, 1, NEW.score)
      ON CONFLICT (type, cpu_name) DO UPDATE SET
        score_sum = boards.score_sum + excluded.score_sum, runs = boards.runs + 1;
      PERFORM tarnwick_trimmed_mean(NEW.type, NEW.cpu_name);
    END IF;
    RETURN NULL;
  END $function$;
  CREATE TRIGGER results_added AFTER INSERT ON results
    FOR EACH ROW EXECUTE FUNCTION tarnwick_results_changed();
  CREATE TRIGGER results_removed AFTER DELETE ON results
    FOR EACH ROW EXECUTE FUNCTION tarnwick_results_changed();
  CREATE TRIGGER results_changed AFTER UPDATE OF cpu_name, type, score ON results
    FOR EACH ROW EXECUTE FUNCTION tarnwick_results_changed();
  -- Every row's trimmed mean from its results at once.
  UPDATE boards SET avg_score = kept.mean FROM (
    SELECT type, cpu_name, sum(score) / count(*) AS mean FROM (
      SELECT type, cpu_name, score,
             row_number() OVER (PARTITION BY type, cpu_name ORDER BY score) AS place,
             count(*) OVER (PARTITION BY type, cpu_name) AS runs
      FROM results) numbered
    WHERE place > (runs + 5) / 10 AND place <= runs - (runs + 5) / 10
    GROUP BY type, cpu_name) kept
  WHERE boards.type = kept.type AND boards.cpu_name = kept.cpu_name;
  UPDATE tarnwick_schema SET version = 2;
END IF;
-- The keyed hash of each result's submitter address (NULL for the results stored before).
IF (SELECT max(version) FROM tarnwick_schema) < 3 THEN
  ALTER TABLE results ADD COLUMN address_hash text;
  CREATE INDEX results_address ON results (address_hash, submitted_at);
  UPDATE tarnwick_schema SET version = 3;
END IF;
END $layout$;
)sql";

struct Prepared {
  const char* name;
  const char* sql;
};

// The only statements the server sends once the tables exist; values always travel apart from
// the text.
const Prepared kStatements[] = {
    // A submission holds its name's lock shared, so submissions run side by side and a removal
    // of the name (which holds it alone) never interleaves with one. The triggers keep the
    // board row.
    {"add",
     "WITH guard AS (SELECT pg_advisory_xact_lock_shared(15, hashtext($1::text))) "
     "INSERT INTO results (cpu_name, type, score, threads, submitted_at, address_hash) "
     "SELECT $1::text, $2::text, $3::integer, $4::integer, floor(extract(epoch from "
     "now()))::bigint, "
     "$5::text FROM guard"},
    {"board",
     "SELECT cpu_name, avg_score, runs FROM boards WHERE type = $1::text "
     "ORDER BY avg_score DESC, cpu_name ASC LIMIT $2::bigint"},
    // Removal runs in one transaction that holds the name's lock alone, while no submission of
    // the name is in flight. The board rows go first, so that the triggers have no mean to keep
    // while the results go.
    {"remove_lock", "SELECT pg_advisory_xact_lock(15, hashtext($1::text))"},
    {"remove_boards",
     "DELETE FROM boards WHERE cpu_name = $1::text AND ($2::text IS NULL OR type = $2::text)"},
    {"remove_results",
     "DELETE FROM results WHERE cpu_name = $1::text AND ($2::text IS NULL OR type = $2::text)"},
    // ASCII letters fold to lower case, every other byte compares exactly, whatever the
    // database's locale.
    {"search",
     "SELECT place, cpu_name, avg_score, runs FROM ("
     "  SELECT cpu_name, avg_score, runs,"
     "         row_number() OVER (ORDER BY avg_score DESC, cpu_name ASC) AS place"
     "  FROM boards WHERE type = $1::text) ranked "
     "WHERE strpos(translate(cpu_name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
     "'abcdefghijklmnopqrstuvwxyz'), "
     "translate($2::text, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')) > 0 "
     "ORDER BY place LIMIT $3::bigint"},
    {"list",
     "SELECT cpu_name, type, score, threads, coalesce(address_hash, ''), submitted_at "
     "FROM results WHERE ($1::text IS NULL OR address_hash = $1::text) "
     "AND ($2::bigint IS NULL OR submitted_at >= $2::bigint) ORDER BY id DESC LIMIT $3::bigint"},
    // One statement, so one transaction; the triggers keep every board row it touches, each
    // under that row's lock, so submissions of the same names wait for it and go on.
    {"remove_flood",
     "DELETE FROM results WHERE address_hash = $1::text AND submitted_at >= $2::bigint"},
    {"all_results", "SELECT cpu_name, type, score, threads FROM results ORDER BY id"},
    // One bucket per address that holds up to the hourly allowance and refills evenly over
    // the hour, on the database's clock so that every server counts alike; a refused attempt
    // takes nothing. Row locking makes concurrent attempts from several servers count in turn.
    {"take_rate",
     "INSERT INTO rate_limits AS r (address, tokens, updated, allowed) "
     "VALUES ($1::text, $2::float8 - 1, extract(epoch from now()), true) "
     "ON CONFLICT (address) DO UPDATE SET "
     "allowed = least($2::float8, r.tokens + greatest(0, extract(epoch from now()) - r.updated) "
     "* $2::float8 / 3600) >= 1, "
     "tokens = least($2::float8, r.tokens + greatest(0, extract(epoch from now()) - r.updated) "
     "* $2::float8 / 3600) - CASE WHEN least($2::float8, r.tokens + greatest(0, extract(epoch "
     "from now()) - r.updated) * $2::float8 / 3600) >= 1 THEN 1 ELSE 0 END, "
     "updated = greatest(r.updated, extract(epoch from now())) "
     "RETURNING allowed, tokens"},
    // Buckets that have refilled are dropped, so the table holds recent addresses only.
    {"sweep_rate",
     "DELETE FROM rate_limits WHERE tokens + (extract(epoch from now()) - updated) * $1::float8 "
     "/ 3600 >= $1::float8"},
};

// A result, cleared when it goes out of scope.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&& other) noexcept {
    std::swap(result_, other.result_);
    return *this;
  }
  PGresult* get() const { return result_; }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<size_t>(PQgetlength(result_, row, column)));
  }
  int64_t integer(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
  }

 private:
  PGresult* result_;
};

std::string first_line(const char* message) {
  std::string text = message ? message : "";
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

std::string in_milliseconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) +
         " ms";
}

// Waits until the connection's socket is ready for `events` (POLLIN, POLLOUT) or the deadline
// passes; false at the deadline. A socket error counts as ready, for libpq to report.
bool wait_for_socket(pg_conn* connection, short events, Clock::time_point deadline) {
  const int socket = PQsocket(connection);
  if (socket < 0) return true;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{socket, events, 0};
    const int count = poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    if (count > 0 || (count < 0 && errno != EINTR)) return true;
  }
}

// The database did not answer in time: the connection is dropped, since its answer may still
// come and would be taken for the next command's.
class TimedOut : public StoreUnavailable {
 public:
  using StoreUnavailable::StoreUnavailable;
};

// Sends one command with `send` (a PQsend* call) and collects its results within the deadline:
// the first failed result, else the last one; nothing when the connection broke. Throws
// TimedOut at the deadline.
template <typename Send>
Result exchange(pg_conn* connection, Clock::time_point deadline, const char* what, Send send) {
  const auto late = [&] {
    return TimedOut("the database did not answer " + std::string(what) + " in time");
  };
  if (!send(connection)) return Result(nullptr);
  for (;;) {
    const int flushed = PQflush(connection);
    if (flushed == 0) break;
    if (flushed < 0) return Result(nullptr);
    if (!wait_for_socket(connection, POLLIN | POLLOUT, deadline)) throw late();
    if (!PQconsumeInput(connection)) return Result(nullptr);
  }
  Result kept(nullptr);
  for (;;) {
    while (PQisBusy(connection)) {
      if (!wait_for_socket(connection, POLLIN, deadline)) throw late();
      if (!PQconsumeInput(connection)) return Result(nullptr);
    }
    Result next(PQgetResult(connection));
    if (next.get() == nullptr) break;
    const ExecStatusType status = PQresultStatus(kept.get());
    const bool kept_failed =
        kept.get() != nullptr && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    if (!kept_failed) kept = std::move(next);
  }
  return kept;
}

}  // namespace

bool is_postgres_uri(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

// One pooled connection for the length of a call, which must end by its deadline; returned
// healthy unless the call found it broken or gave up waiting for it.
class PostgresStore::Lease {
 public:
  explicit Lease(PostgresStore& store)
      : store_(store),
        deadline_(Clock::now() + store.call_budget_),
        connection_(store.acquire(deadline_)) {}
  ~Lease() {
    store_.give_back(connection_, !broken_ && PQstatus(connection_) == CONNECTION_OK &&
                                      PQtransactionStatus(connection_) == PQTRANS_IDLE);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // Runs a prepared statement; throws StoreUnavailable when the database is away or late and
  // std::runtime_error when it refused the statement.
  Result run(const char* name, const std::vector<const char*>& values) {
    return check(exchange_or_drop(name, [&](pg_conn* connection) {
      return PQsendQueryPrepared(connection, name, static_cast<int>(values.size()), values.data(),
                                 nullptr, nullptr, 0);
    }));
  }
  // Runs a fixed command without values (BEGIN, COMMIT).
  void command(const char* sql) {
    check(exchange_or_drop(sql, [&](pg_conn* connection) { return PQsendQuery(connection, sql); }));
  }

 private:
  template <typename Send>
  Result exchange_or_drop(const char* what, Send send) {
    try {
      return exchange(connection_, deadline_, what, send);
    } catch (const TimedOut&) {
      broken_ = true;
      throw;
    }
  }

  Result check(Result result) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (result.get() != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) {
      return result;
    }
    const std::string reason = first_line(PQerrorMessage(connection_));
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    const std::string sqlstate = state ? state : "";
    // No answer at all, a lost connection (class 08), or a server shutting down or starting
    // up (57P01 to 57P03): the database is away, not the request wrong.
    if (result.get() == nullptr || PQstatus(connection_) != CONNECTION_OK || sqlstate.empty() ||
        sqlstate.rfind("08", 0) == 0 || sqlstate.rfind("57P0", 0) == 0) {
      broken_ = true;
      throw StoreUnavailable("database connection lost: " + reason);
    }
    // The statement ran out of the server's own time limit: too busy, not wrong.
    if (sqlstate == "57014") throw StoreUnavailable("database: " + reason);
    throw std::runtime_error("database: " + reason);
  }

  PostgresStore& store_;
  const Clock::time_point deadline_;
  pg_conn* connection_;
  bool broken_ = false;
};

PostgresStore::PostgresStore(const std::string& uri, int connections,
                             std::chrono::milliseconds call_budget)
    : uri_(uri),
      capacity_(static_cast<size_t>(std::max(1, connections))),
      call_budget_(call_budget) {
  pg_conn* connection = open(Clock::now() + call_budget_);
  std::string problem;
  try {
    const auto deadline = Clock::now() + kSchemaBudget;
    const Result made = exchange(connection, deadline, "the table layout",
                                 [](pg_conn* c) { return PQsendQuery(c, kSchema); });
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
      problem = first_line(PQerrorMessage(connection));
    } else {
      const Result version = exchange(connection, deadline, "the table layout", [](pg_conn* c) {
        return PQsendQuery(c, "SELECT max(version) FROM tarnwick_schema");
      });
      if (PQresultStatus(version.get()) == PGRES_TUPLES_OK &&
          version.integer(0, 0) > kSchemaVersion) {
        problem = "made by a newer server (layout " + version.text(0, 0) + ")";
      }
    }
  } catch (...) {
    PQfinish(connection);
    throw;
  }
  PQfinish(connection);
  if (!problem.empty()) throw std::runtime_error("database: " + problem);
  idle_.push_back(connect(Clock::now() + call_budget_));
}

PostgresStore::~PostgresStore() {
  for (pg_conn* connection : idle_) PQfinish(connection);
}

pg_conn* PostgresStore::open(Clock::time_point deadline) {
  // Later keys override what the URI says.
  const char* keys[] = {"dbname",
                        "application_name",
                        "keepalives",
                        "keepalives_idle",
                        "keepalives_interval",
                        "keepalives_count",
                        "tcp_user_timeout",
                        nullptr};
  const char* values[] = {uri_.c_str(),
                          "tarnwick-leaderboard",
                          "1",
                          kKeepAliveIdleSeconds,
                          kKeepAliveIntervalSeconds,
                          kKeepAliveCount,
                          kTcpUserTimeoutMs,
                          nullptr};
  pg_conn* connection = PQconnectStartParams(keys, values, 1);
  const auto fail = [&](const std::string& reason) {
    PQfinish(connection);
    return StoreUnavailable("cannot connect to the database: " + reason);
  };
  if (connection == nullptr)
    throw StoreUnavailable("cannot connect to the database: out of memory");
  // Opened step by step, so that the deadline holds (libpq's connect_timeout applies only to a
  // connection opened in one blocking call).
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (PQstatus(connection) != CONNECTION_BAD && state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) break;
    if (!wait_for_socket(connection, state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
      throw fail("no answer within " + in_milliseconds(call_budget_));
    }
    state = PQconnectPoll(connection);
  }
  if (PQstatus(connection) != CONNECTION_OK) throw fail(first_line(PQerrorMessage(connection)));
  // Commands are sent without blocking, so that a full send buffer cannot outlast the deadline.
  PQsetnonblocking(connection, 1);
  // Notices ("relation already exists, skipping") are not the server's to print.
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  return connection;
}

pg_conn* PostgresStore::connect(Clock::time_point deadline) {
  pg_conn* connection = open(deadline);
  try {
    // The database ends a statement that outlasts the budget itself too, so that one left
    // behind by a dropped connection does not hold its locks.
    const std::string limit = "SET statement_timeout = " + std::to_string(call_budget_.count());
    const Result set = exchange(connection, deadline, "SET",
                                [&](pg_conn* c) { return PQsendQuery(c, limit.c_str()); });
    if (PQresultStatus(set.get()) != PGRES_COMMAND_OK) {
      throw StoreUnavailable("database connection lost: " + first_line(PQerrorMessage(connection)));
    }
    for (const Prepared& statement : kStatements) {
      const Result prepared = exchange(connection, deadline, statement.name, [&](pg_conn* c) {
        return PQsendPrepare(c, statement.name, statement.sql, 0, nullptr);
      });
      if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        const std::string reason = first_line(PQerrorMessage(connection));
        if (prepared.get() == nullptr || PQstatus(connection) != CONNECTION_OK) {
          throw StoreUnavailable("database connection lost: " + reason);
        }
        throw std::runtime_error("database: cannot prepare " + std::string(statement.name) + ": " +
                                 reason);
      }
    }
  } catch (...) {
    PQfinish(connection);
    throw;
  }
  return connection;
}

pg_conn* PostgresStore::acquire(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!returned_.wait_until(lock, deadline,
                            [&] { return !idle_.empty() || leased_ < capacity_; })) {
    throw StoreUnavailable("no database connection became free within " +
                           in_milliseconds(call_budget_));
  }
  leased_ += 1;
  if (!idle_.empty()) {
    pg_conn* connection = idle_.back();
    idle_.pop_back();
    return connection;
  }
  lock.unlock();
  try {
    return connect(deadline);
  } catch (...) {
    lock.lock();
    leased_ -= 1;
    returned_.notify_one();
    throw;
  }
}

void PostgresStore::give_back(pg_conn* connection, bool healthy) {
  std::lock_guard lock(mutex_);
  leased_ -= 1;
  if (healthy) {
    idle_.push_back(connection);
  } else {
    PQfinish(connection);
  }
  returned_.notify_one();
}

void PostgresStore::add(const Submission& submission) {
  const std::string score = std::to_string(submission.score);
  const std::string threads = std::to_string(submission.threads);
  const CountedWrite counted(generation_);
  Lease lease(*this);
  lease.run("add",
            {submission.cpu_name.c_str(), submission.type.c_str(), score.c_str(), threads.c_str(),
             submission.address_hash.empty() ? nullptr : submission.address_hash.c_str()});
  submissions_ += 1;
}

std::vector<BoardRow> PostgresStore::board(const std::string& type, int64_t limit) {
  const std::string rows = std::to_string(limit);
  Lease lease(*this);
  const Result result = lease.run("board", {type.c_str(), rows.c_str()});
  std::vector<BoardRow> board;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    board.push_back(BoardRow{result.text(row, 0), result.integer(row, 1), result.integer(row, 2)});
  }
  return board;
}

std::vector<RankedRow> PostgresStore::search(const std::string& type, const std::string& text,
                                             int64_t limit) {
  const std::string rows = std::to_string(limit);
  Lease lease(*this);
  const Result result = lease.run("search", {type.c_str(), text.c_str(), rows.c_str()});
  std::vector<RankedRow> found;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    found.push_back(
        RankedRow{result.integer(row, 0),
                  BoardRow{result.text(row, 1), result.integer(row, 2), result.integer(row, 3)}});
  }
  return found;
}

int64_t PostgresStore::remove(const std::string& cpu_name, const std::optional<std::string>& type) {
  const std::vector<const char*> values = {cpu_name.c_str(), type ? type->c_str() : nullptr};
  const CountedWrite counted(generation_);
  Lease lease(*this);
  // A failure part-way leaves the transaction open; the lease then closes the connection,
  // which rolls it back.
  lease.command("BEGIN");
  lease.run("remove_lock", {cpu_name.c_str()});
  lease.run("remove_boards", values);
  const Result removed = lease.run("remove_results", values);
  lease.command("COMMIT");
  return std::strtoll(PQcmdTuples(removed.get()), nullptr, 10);
}

std::vector<StoredResult> PostgresStore::list(const ResultQuery& query) {
  const std::string since = query.since ? std::to_string(*query.since) : "";
  const std::string limit = std::to_string(query.limit);
  Lease lease(*this);
  const Result result = lease.run(
      "list", {query.address_hash.empty() ? nullptr : query.address_hash.c_str(),
               query.since ? since.c_str() : nullptr, query.limit > 0 ? limit.c_str() : nullptr});
  std::vector<StoredResult> results;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    results.push_back(
        StoredResult{Submission{result.text(row, 0), result.text(row, 1),
                                static_cast<int32_t>(result.integer(row, 2)),
                                static_cast<int32_t>(result.integer(row, 3)), result.text(row, 4)},
                     result.integer(row, 5)});
  }
  return results;
}

int64_t PostgresStore::remove_flood(const std::string& address_hash, int64_t since) {
  const std::string from = std::to_string(since);
  const CountedWrite counted(generation_);
  Lease lease(*this);
  const Result removed = lease.run("remove_flood", {address_hash.c_str(), from.c_str()});
  return std::strtoll(PQcmdTuples(removed.get()), nullptr, 10);
}

WriteCounts PostgresStore::write_counts() const {
  // Every statement commits on its own.
  return WriteCounts{submissions_.load(), submissions_.load()};
}

std::vector<Submission> PostgresStore::all_results() {
  Lease lease(*this);
  const Result result = lease.run("all_results", {});
  std::vector<Submission> results;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    results.push_back(Submission{result.text(row, 0), result.text(row, 1),
                                 static_cast<int32_t>(result.integer(row, 2)),
                                 static_cast<int32_t>(result.integer(row, 3))});
  }
  return results;
}

int64_t PostgresStore::take_rate_limit(const std::string& address, int64_t per_hour) {
  const std::string capacity = std::to_string(per_hour);
  Lease lease(*this);
  if (++rate_checks_ % kRateSweepInterval == 0) lease.run("sweep_rate", {capacity.c_str()});
  const Result result = lease.run("take_rate", {address.c_str(), capacity.c_str()});
  if (result.text(0, 0) == "t") return 0;
  const double tokens = std::strtod(PQgetvalue(result.get(), 0, 1), nullptr);
  const double wait = (1.0 - tokens) / (static_cast<double>(per_hour) / 3600.0);
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(wait)));
}

}  // namespace tarnwick::server
