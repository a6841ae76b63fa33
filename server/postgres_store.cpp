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

// Bringing the tables up to date waits for other servers that start at the same moment (one of
// them may be converting a large database), and may convert one itself: a far longer deadline
// than a request's.
constexpr auto kLayoutBudget = std::chrono::minutes(10);
// TCP keep-alive probes and an unacknowledged-data limit let the kernel notice a host that
// stopped answering on a connection that sits idle in the pool.
constexpr const char* kKeepAliveIdleSeconds = "5";
constexpr const char* kKeepAliveIntervalSeconds = "2";
constexpr const char* kKeepAliveCount = "2";
constexpr const char* kTcpUserTimeoutMs = "5000";
// Old rows of the allowance table are dropped every this many checks.
constexpr uint64_t kRateSweepInterval = 1024;
// Names and their keys sent in one statement while a database is converted.
constexpr size_t kKeysPerStatement = 500;

// Marks the layout of the tables; kept in the database so that a newer server can tell. 1 kept
// the boards' plain means in the statement that adds a result; 2 keeps trimmed means (BoardRow
// in server/result_store.h) by triggers; 3 keeps each result's address hash; 4 groups rows by the
// names' keys and counts a claimed thread count once enough networks confirm it (below).
constexpr int64_t kSchemaVersion = 4;

// Servers starting together take this lock, in the transaction that brings the tables up to date,
// so that one of them does it and the others find it done.
constexpr const char* kLayoutLock =
    "SELECT pg_advisory_xact_lock(1415007298);\n"
    "CREATE TABLE IF NOT EXISTS tarnwick_schema (version integer NOT NULL);";

// Layout 4, from nothing. Names are compared and sorted byte by byte ("C" collation), as on the
// SQLite store. Each result keeps the name as sent and its row's key (name_key()), and the keyed
// hash of its submitter's network (NULL for results stored before: each of those is a network of
// its own).
constexpr const char* kResultsTable = R"sql(
CREATE TABLE results (
  id bigserial PRIMARY KEY,
  cpu_name text COLLATE "C" NOT NULL,
  type text NOT NULL CHECK (type IN ('single', 'multi')),
  score integer NOT NULL,
  threads integer NOT NULL,
  submitted_at bigint NOT NULL,
  address_hash text,
  name_key text COLLATE "C" NOT NULL,
  network text
);
CREATE INDEX results_address ON results (address_hash, submitted_at);
CREATE TABLE rate_limits (
  address text PRIMARY KEY,
  tokens double precision NOT NULL,
  updated double precision NOT NULL,
  allowed boolean NOT NULL,
  share double precision NOT NULL DEFAULT 1
);
)sql";

// A database of layout 1 to 3 before its boards are made again: the old boards, triggers and
// indexes go, the results gain what layout 4 keeps (their keys are filled in next).
constexpr const char* kBeforeKeys = R"sql(
DROP TRIGGER IF EXISTS results_added ON results;
DROP TRIGGER IF EXISTS results_removed ON results;
DROP TRIGGER IF EXISTS results_changed ON results;
DROP FUNCTION IF EXISTS tarnwick_results_changed();
DROP FUNCTION IF EXISTS tarnwick_trimmed_mean(text, text);
DROP TABLE IF EXISTS boards;
DROP INDEX IF EXISTS results_board;
DROP INDEX IF EXISTS results_name;
ALTER TABLE results ADD COLUMN IF NOT EXISTS address_hash text;
CREATE INDEX IF NOT EXISTS results_address ON results (address_hash, submitted_at);
ALTER TABLE results ADD COLUMN name_key text COLLATE "C", ADD COLUMN network text;
ALTER TABLE rate_limits ADD COLUMN IF NOT EXISTS share double precision NOT NULL DEFAULT 1;
CREATE TEMPORARY TABLE tarnwick_name_keys (
  cpu_name text COLLATE "C" PRIMARY KEY,
  name_key text COLLATE "C" NOT NULL
) ON COMMIT DROP;
)sql";

constexpr const char* kAfterKeys = R"sql(
UPDATE results SET name_key = k.name_key FROM tarnwick_name_keys AS k
WHERE results.cpu_name = k.cpu_name;
ALTER TABLE results ALTER COLUMN name_key SET NOT NULL;
)sql";

// What the triggers keep beside the results, per board (type) and row (name_key):
//   boards           the row: the spelling shown, its results, its confirmed thread count
//                    (NULL: unconfirmed), and the sum, count and trimmed mean of the results
//                    that count;
//   board_scores     the results that count, in score order (for the trimmed mean);
//   board_networks   the results of each network at each thread count;
//   board_threads    the networks at each thread count;
//   board_spellings  the results of each spelling of the name;
//   board_settings   'confirmations': the networks that confirm a thread count.
// Each write to a row takes the row's lock in boards first, so the writers of one row take turns
// and each statement after it sees what the others committed.
constexpr const char* kBoardTables = R"sql(
CREATE INDEX results_row ON results (type, name_key, threads, score);
CREATE TABLE boards (
  type text NOT NULL,
  name_key text COLLATE "C" NOT NULL,
  cpu_name text COLLATE "C" NOT NULL,
  stored bigint NOT NULL,
  confirmed_threads integer,
  confirmed boolean NOT NULL,
  score_sum bigint NOT NULL,
  runs bigint NOT NULL,
  avg_score bigint NOT NULL,
  PRIMARY KEY (type, name_key)
);
CREATE INDEX boards_rank ON boards (type, confirmed DESC, avg_score DESC, cpu_name);
CREATE TABLE board_scores (
  type text NOT NULL,
  name_key text COLLATE "C" NOT NULL,
  score integer NOT NULL,
  result_id bigint NOT NULL,
  PRIMARY KEY (type, name_key, score, result_id)
);
CREATE TABLE board_networks (
  type text NOT NULL,
  name_key text COLLATE "C" NOT NULL,
  threads integer NOT NULL,
  network text NOT NULL,
  results bigint NOT NULL,
  PRIMARY KEY (type, name_key, threads, network)
);
CREATE TABLE board_threads (
  type text NOT NULL,
  name_key text COLLATE "C" NOT NULL,
  threads integer NOT NULL,
  networks bigint NOT NULL,
  PRIMARY KEY (type, name_key, threads)
);
CREATE TABLE board_spellings (
  type text NOT NULL,
  name_key text COLLATE "C" NOT NULL,
  cpu_name text COLLATE "C" NOT NULL,
  results bigint NOT NULL,
  PRIMARY KEY (type, name_key, cpu_name)
);
CREATE INDEX board_spellings_most ON board_spellings (type, name_key, results DESC, cpu_name);
CREATE TABLE board_settings (
  name text PRIMARY KEY,
  value bigint NOT NULL
);

-- The results of one row with above < threads <= up_to (no bound when NULL), other than
-- except_id, start counting or stop, with the row's sum and count.
CREATE FUNCTION tarnwick_move_scores(r_type text, r_key text, above integer, up_to integer,
                                     counting boolean, except_id bigint) RETURNS void
LANGUAGE plpgsql AS $function$
BEGIN
  IF counting THEN
    WITH moved AS (
      INSERT INTO board_scores (type, name_key, score, result_id)
      SELECT type, name_key, score, id FROM results
      WHERE type = r_type AND name_key = r_key AND threads > above
        AND (up_to IS NULL OR threads <= up_to) AND id <> except_id
      ON CONFLICT DO NOTHING RETURNING score)
    UPDATE boards SET score_sum = score_sum + (SELECT coalesce(sum(score), 0) FROM moved),
                      runs = runs + (SELECT count(*) FROM moved)
    WHERE type = r_type AND name_key = r_key;
  ELSE
    WITH moved AS (
      DELETE FROM board_scores AS s USING results AS r
      WHERE s.type = r_type AND s.name_key = r_key AND r.type = r_type AND r.name_key = r_key
        AND r.threads > above AND (up_to IS NULL OR r.threads <= up_to) AND r.id <> except_id
        AND s.score = r.score AND s.result_id = r.id
      RETURNING s.score)
    UPDATE boards SET score_sum = score_sum - (SELECT coalesce(sum(score), 0) FROM moved),
                      runs = runs - (SELECT count(*) FROM moved)
    WHERE type = r_type AND name_key = r_key;
  END IF;
END $function$;

-- The row's shown spelling and trimmed mean from what it keeps: a write costs the results it
-- trims, not every result of the row.
CREATE FUNCTION tarnwick_settle_row(r_type text, r_key text) RETURNS void
LANGUAGE plpgsql AS $function$
DECLARE
  trimmed bigint;
BEGIN
  SELECT (runs + 5) / 10 INTO trimmed FROM boards WHERE type = r_type AND name_key = r_key;
  IF NOT FOUND THEN RETURN; END IF;
  UPDATE boards SET
    cpu_name = (SELECT cpu_name FROM board_spellings WHERE type = r_type AND name_key = r_key
                ORDER BY results DESC, cpu_name LIMIT 1),
    avg_score = coalesce((score_sum
        - (SELECT coalesce(sum(score), 0) FROM (SELECT score FROM board_scores
             WHERE type = r_type AND name_key = r_key ORDER BY score ASC LIMIT trimmed) low)
        - (SELECT coalesce(sum(score), 0) FROM (SELECT score FROM board_scores
             WHERE type = r_type AND name_key = r_key ORDER BY score DESC LIMIT trimmed) high))
      / nullif(runs - 2 * trimmed, 0), 0)
  WHERE type = r_type AND name_key = r_key;
END $function$;

-- A result joins its row: its network and spelling are counted; when its thread count has just
-- been confirmed, the row's counted results follow the new count; then it counts itself if its
-- claim is within the confirmed count (or the row has none).
CREATE FUNCTION tarnwick_result_added(r_type text, r_key text, r_name text, r_score integer,
                                      r_threads integer, r_network text, r_id bigint)
RETURNS void LANGUAGE plpgsql AS $function$
DECLARE
  needed bigint := (SELECT value FROM board_settings WHERE name = 'confirmations');
  confirmed_threads_now integer;
  network_results bigint;
  networks_now bigint;
BEGIN
  INSERT INTO boards AS b (type, name_key, cpu_name, stored, confirmed_threads, confirmed,
                           score_sum, runs, avg_score)
  VALUES (r_type, r_key, r_name, 1, NULL, false, 0, 0, 0)
  ON CONFLICT (type, name_key) DO UPDATE SET stored = b.stored + 1
  RETURNING b.confirmed_threads INTO confirmed_threads_now;
  INSERT INTO board_networks AS n (type, name_key, threads, network, results)
  VALUES (r_type, r_key, r_threads, r_network, 1)
  ON CONFLICT (type, name_key, threads, network) DO UPDATE SET results = n.results + 1
  RETURNING n.results INTO network_results;
  IF network_results = 1 THEN
    INSERT INTO board_threads AS t (type, name_key, threads, networks)
    VALUES (r_type, r_key, r_threads, 1)
    ON CONFLICT (type, name_key, threads) DO UPDATE SET networks = t.networks + 1
    RETURNING t.networks INTO networks_now;
  ELSE
    SELECT networks INTO networks_now FROM board_threads
    WHERE type = r_type AND name_key = r_key AND threads = r_threads;
  END IF;
  INSERT INTO board_spellings AS s (type, name_key, cpu_name, results)
  VALUES (r_type, r_key, r_name, 1)
  ON CONFLICT (type, name_key, cpu_name) DO UPDATE SET results = s.results + 1;
  IF networks_now >= needed
     AND (confirmed_threads_now IS NULL OR confirmed_threads_now < r_threads) THEN
    IF confirmed_threads_now IS NULL THEN
      -- The first confirmed count: results claiming more stop counting.
      PERFORM tarnwick_move_scores(r_type, r_key, r_threads, NULL, false, r_id);
    ELSE
      -- A higher count confirmed: the results up to it count.
      PERFORM tarnwick_move_scores(r_type, r_key, confirmed_threads_now, r_threads, true, r_id);
    END IF;
    UPDATE boards SET confirmed_threads = r_threads, confirmed = true
    WHERE type = r_type AND name_key = r_key;
    confirmed_threads_now := r_threads;
  END IF;
  IF confirmed_threads_now IS NULL OR r_threads <= confirmed_threads_now THEN
    INSERT INTO board_scores (type, name_key, score, result_id)
    VALUES (r_type, r_key, r_score, r_id);
    UPDATE boards SET score_sum = score_sum + r_score, runs = runs + 1
    WHERE type = r_type AND name_key = r_key;
  END IF;
  PERFORM tarnwick_settle_row(r_type, r_key);
END $function$;

-- A result leaves its row: its score if it counted, its network and spelling; the row goes with
-- its last result. When its thread count was the confirmed one and loses its confirmation, the
-- row falls back to the next confirmed count, or to none (every result counts again).
CREATE FUNCTION tarnwick_result_removed(r_type text, r_key text, r_name text, r_score integer,
                                        r_threads integer, r_network text, r_id bigint)
RETURNS void LANGUAGE plpgsql AS $function$
DECLARE
  needed bigint := (SELECT value FROM board_settings WHERE name = 'confirmations');
  confirmed_threads_now integer;
  left_over bigint;
  next_confirmed integer;
BEGIN
  UPDATE boards SET stored = stored - 1 WHERE type = r_type AND name_key = r_key
  RETURNING confirmed_threads INTO confirmed_threads_now;
  -- A row removed whole (remove --cpu) has nothing left to keep.
  IF NOT FOUND THEN RETURN; END IF;
  WITH gone AS (
    DELETE FROM board_scores
    WHERE type = r_type AND name_key = r_key AND score = r_score AND result_id = r_id
    RETURNING score)
  UPDATE boards SET score_sum = score_sum - (SELECT coalesce(sum(score), 0) FROM gone),
                    runs = runs - (SELECT count(*) FROM gone)
  WHERE type = r_type AND name_key = r_key;
  UPDATE board_networks SET results = results - 1
  WHERE type = r_type AND name_key = r_key AND threads = r_threads AND network = r_network
  RETURNING results INTO left_over;
  IF left_over = 0 THEN
    DELETE FROM board_networks
    WHERE type = r_type AND name_key = r_key AND threads = r_threads AND network = r_network;
    UPDATE board_threads SET networks = networks - 1
    WHERE type = r_type AND name_key = r_key AND threads = r_threads
    RETURNING networks INTO left_over;
    IF left_over = 0 THEN
      DELETE FROM board_threads WHERE type = r_type AND name_key = r_key AND threads = r_threads;
    END IF;
  END IF;
  UPDATE board_spellings SET results = results - 1
  WHERE type = r_type AND name_key = r_key AND cpu_name = r_name
  RETURNING results INTO left_over;
  IF left_over = 0 THEN
    DELETE FROM board_spellings WHERE type = r_type AND name_key = r_key AND cpu_name = r_name;
  END IF;
  DELETE FROM boards WHERE type = r_type AND name_key = r_key AND stored = 0;
  IF FOUND THEN RETURN; END IF;
  IF confirmed_threads_now = r_threads
     AND coalesce((SELECT networks FROM board_threads
                   WHERE type = r_type AND name_key = r_key AND threads = r_threads), 0) < needed
  THEN
    SELECT threads INTO next_confirmed FROM board_threads
    WHERE type = r_type AND name_key = r_key AND networks >= needed
    ORDER BY threads DESC LIMIT 1;
    IF next_confirmed IS NULL THEN
      -- No confirmed count left: every result counts.
      PERFORM tarnwick_move_scores(r_type, r_key, r_threads, NULL, true, r_id);
    ELSE
      -- A lower count still confirmed: the results above it stop counting.
      PERFORM tarnwick_move_scores(r_type, r_key, next_confirmed, r_threads, false, r_id);
    END IF;
    UPDATE boards SET confirmed_threads = next_confirmed, confirmed = next_confirmed IS NOT NULL
    WHERE type = r_type AND name_key = r_key;
  END IF;
  PERFORM tarnwick_settle_row(r_type, r_key);
END $function$;

-- Run before each row changes, so that a statement that changes many rows keeps the boards one
-- row at a time (triggers after a row change all wait for the end of the statement, when the
-- results the later ones read are already changed). The results read then are those of the rows
-- done before; the row itself is left out of every range by its id.
CREATE FUNCTION tarnwick_results_changed() RETURNS trigger
LANGUAGE plpgsql AS $function$
BEGIN
  IF TG_OP IN ('DELETE', 'UPDATE') THEN
    PERFORM tarnwick_result_removed(OLD.type, OLD.name_key, OLD.cpu_name, OLD.score, OLD.threads,
                                    coalesce(OLD.network, '#' || OLD.id), OLD.id);
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    PERFORM tarnwick_result_added(NEW.type, NEW.name_key, NEW.cpu_name, NEW.score, NEW.threads,
                                  coalesce(NEW.network, '#' || NEW.id), NEW.id);
    RETURN NEW;
  END IF;
  RETURN OLD;
END $function$;
CREATE TRIGGER results_added BEFORE INSERT ON results
  FOR EACH ROW EXECUTE FUNCTION tarnwick_results_changed();
CREATE TRIGGER results_removed BEFORE DELETE ON results
  FOR EACH ROW EXECUTE FUNCTION tarnwick_results_changed();
CREATE TRIGGER results_changed
  BEFORE UPDATE OF cpu_name, type, score, threads, name_key, network ON results
  FOR EACH ROW EXECUTE FUNCTION tarnwick_results_changed();

-- One submission counted against every key of a client at once: allowed (0) only when each
-- bucket (its share times the hourly allowance, refilled over the hour, on the database's clock
-- so that every server counts alike) has room, and then taken from each; otherwise nothing is
-- taken and the seconds until all have room come back. Row locks make attempts from several
-- servers count in turn; the keys of a client come in one order (/64, /56, /48).
CREATE FUNCTION tarnwick_take_rate(keys text[], shares double precision[],
                                   per_hour double precision) RETURNS double precision
LANGUAGE plpgsql AS $function$
DECLARE
  now_seconds double precision := extract(epoch from now());
  available double precision[];
  wait double precision := 0;
  bucket record;
BEGIN
  FOR i IN 1 .. array_length(keys, 1) LOOP
    INSERT INTO rate_limits (address, tokens, updated, allowed, share)
    VALUES (keys[i], per_hour * shares[i], now_seconds, true, shares[i])
    ON CONFLICT (address) DO NOTHING;
    SELECT r.tokens, r.updated INTO bucket FROM rate_limits AS r
    WHERE r.address = keys[i] FOR UPDATE;
    available[i] := least(per_hour * shares[i],
                          bucket.tokens + greatest(0, now_seconds - bucket.updated)
                                          * per_hour * shares[i] / 3600);
    IF available[i] < 1 THEN
      wait := greatest(wait, (1 - available[i]) / (per_hour * shares[i] / 3600));
    END IF;
  END LOOP;
  FOR i IN 1 .. array_length(keys, 1) LOOP
    UPDATE rate_limits AS r
    SET tokens = available[i] - CASE WHEN wait = 0 THEN 1 ELSE 0 END, allowed = wait = 0,
        updated = greatest(r.updated, now_seconds), share = shares[i]
    WHERE r.address = keys[i];
  END LOOP;
  RETURN wait;
END $function$;
)sql";

// Every table the triggers keep, made again from the results for the confirmations in
// board_settings.
constexpr const char* kRebuildBoards = R"sql(
TRUNCATE boards, board_scores, board_networks, board_threads, board_spellings;
INSERT INTO board_networks (type, name_key, threads, network, results)
SELECT type, name_key, threads, coalesce(network, '#' || id), count(*) FROM results
GROUP BY type, name_key, threads, coalesce(network, '#' || id);
INSERT INTO board_threads (type, name_key, threads, networks)
SELECT type, name_key, threads, count(*) FROM board_networks GROUP BY type, name_key, threads;
INSERT INTO board_spellings (type, name_key, cpu_name, results)
SELECT type, name_key, cpu_name, count(*) FROM results GROUP BY type, name_key, cpu_name;
INSERT INTO boards (type, name_key, cpu_name, stored, confirmed_threads, confirmed, score_sum,
                    runs, avg_score)
SELECT type, name_key, '', count(*), NULL, false, 0, 0, 0 FROM results GROUP BY type, name_key;
UPDATE boards SET confirmed_threads = t.most FROM (
  SELECT type, name_key, max(threads) AS most FROM board_threads
  WHERE networks >= (SELECT value FROM board_settings WHERE name = 'confirmations')
  GROUP BY type, name_key) AS t
WHERE boards.type = t.type AND boards.name_key = t.name_key;
UPDATE boards SET confirmed = confirmed_threads IS NOT NULL, cpu_name = (
  SELECT cpu_name FROM board_spellings AS s
  WHERE s.type = boards.type AND s.name_key = boards.name_key
  ORDER BY results DESC, cpu_name LIMIT 1);
INSERT INTO board_scores (type, name_key, score, result_id)
SELECT r.type, r.name_key, r.score, r.id FROM results AS r
JOIN boards AS b ON b.type = r.type AND b.name_key = r.name_key
WHERE b.confirmed_threads IS NULL OR r.threads <= b.confirmed_threads;
UPDATE boards SET score_sum = counted.total, runs = counted.results, avg_score = counted.mean
FROM (
  SELECT type, name_key, sum(score) AS total, max(runs) AS results,
         sum(CASE WHEN place > trimmed AND place <= runs - trimmed THEN score ELSE 0 END)
           / max(runs - 2 * trimmed) AS mean
  FROM (
    SELECT type, name_key, score,
           row_number() OVER (PARTITION BY type, name_key ORDER BY score) AS place,
           count(*) OVER (PARTITION BY type, name_key) AS runs,
           (count(*) OVER (PARTITION BY type, name_key) + 5) / 10 AS trimmed
    FROM board_scores) AS numbered
  GROUP BY type, name_key) AS counted
WHERE boards.type = counted.type AND boards.name_key = counted.name_key;
)sql";

struct Prepared {
  const char* name;
  const char* sql;
};

// The only statements the server sends once the tables exist; values always travel apart from
// the text.
const Prepared kStatements[] = {
    // A submission holds its row's lock shared, so submissions run side by side and a removal
    // of the row (which holds it alone) never interleaves with one. The triggers keep the
    // board row.
    {"add",
     "WITH guard AS (SELECT pg_advisory_xact_lock_shared(15, hashtext($6::text))) "
     "INSERT INTO results (cpu_name, type, score, threads, submitted_at, address_hash, name_key, "
     "network) "
     "SELECT $1::text, $2::text, $3::integer, $4::integer, floor(extract(epoch from "
     "now()))::bigint, $5::text, $6::text, $7::text FROM guard"},
    {"board",
     "SELECT cpu_name, avg_score, runs, confirmed FROM boards WHERE type = $1::text "
     "ORDER BY confirmed DESC, avg_score DESC, cpu_name ASC LIMIT $2::bigint"},
    // Removal runs in one transaction that holds the row's lock alone, while no submission of
    // the row is in flight. What the triggers keep goes first, so that they have nothing to keep
    // while the results go.
    {"remove_lock", "SELECT pg_advisory_xact_lock(15, hashtext($1::text))"},
    {"remove_boards",
     "DELETE FROM boards WHERE type IN ('single', 'multi') AND name_key = $1::text "
     "AND ($2::text IS NULL OR type = $2::text)"},
    {"remove_scores",
     "DELETE FROM board_scores WHERE type IN ('single', 'multi') AND name_key = $1::text "
     "AND ($2::text IS NULL OR type = $2::text)"},
    {"remove_networks",
     "DELETE FROM board_networks WHERE type IN ('single', 'multi') AND name_key = $1::text "
     "AND ($2::text IS NULL OR type = $2::text)"},
    {"remove_threads",
     "DELETE FROM board_threads WHERE type IN ('single', 'multi') AND name_key = $1::text "
     "AND ($2::text IS NULL OR type = $2::text)"},
    {"remove_spellings",
     "DELETE FROM board_spellings WHERE type IN ('single', 'multi') AND name_key = $1::text "
     "AND ($2::text IS NULL OR type = $2::text)"},
    {"remove_results",
     "DELETE FROM results WHERE type IN ('single', 'multi') AND name_key = $1::text "
     "AND ($2::text IS NULL OR type = $2::text)"},
    // ASCII letters fold to lower case, every other byte compares exactly, whatever the
    // database's locale.
    {"search",
     "SELECT place, cpu_name, avg_score, runs, confirmed FROM ("
     "  SELECT cpu_name, name_key, avg_score, runs, confirmed,"
     "         row_number() OVER (ORDER BY confirmed DESC, avg_score DESC, cpu_name ASC) AS place"
     "  FROM boards WHERE type = $1::text) ranked "
     "WHERE strpos(translate(name_key, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
     "'abcdefghijklmnopqrstuvwxyz'), "
     "translate($2::text, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')) > 0 "
     "ORDER BY place LIMIT $3::bigint"},
    {"list",
     "SELECT cpu_name, type, score, threads, coalesce(address_hash, ''), submitted_at "
     "FROM results WHERE ($1::text IS NULL OR address_hash = $1::text) "
     "AND ($2::bigint IS NULL OR submitted_at >= $2::bigint) "
     "AND ($4::text IS NULL OR (type IN ('single', 'multi') AND name_key = $4::text)) "
     "ORDER BY id DESC LIMIT $3::bigint"},
    // One statement, so one transaction; the triggers keep every board row it touches, each
    // under that row's lock, so submissions of the same names wait for it and go on.
    {"remove_flood",
     "DELETE FROM results WHERE address_hash = $1::text AND submitted_at >= $2::bigint"},
    {"all_results",
     "SELECT cpu_name, type, score, threads, coalesce(network, '') FROM results ORDER BY id"},
    {"take_rate", "SELECT tarnwick_take_rate($1::text[], $2::float8[], $3::float8)"},
    // Buckets that have refilled are dropped, so the table holds recent addresses only.
    {"sweep_rate",
     "DELETE FROM rate_limits WHERE tokens + (extract(epoch from now()) - updated) * $1::float8 "
     "* share / 3600 >= $1::float8 * share"},
};

// `values` as a PostgreSQL array literal, every element quoted.
std::string array_literal(const std::vector<std::string>& values) {
  std::string literal = "{";
  for (const std::string& value : values) {
    if (literal.size() > 1) literal += ',';
    literal += '"';
    for (const char c : value) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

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

namespace {

// Runs `sql` (no values) in the layout's transaction; the database's reason when it fails.
std::optional<std::string> layout_step(pg_conn* connection, Clock::time_point deadline,
                                       const char* sql, Result* kept = nullptr) {
  Result result = exchange(connection, deadline, "the table layout",
                           [&](pg_conn* c) { return PQsendQuery(c, sql); });
  const ExecStatusType status = PQresultStatus(result.get());
  if (result.get() == nullptr || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) {
    return first_line(PQerrorMessage(connection));
  }
  if (kept) *kept = std::move(result);
  return std::nullopt;
}

// Gives every stored result of a database before layout 4 its name's key, worked out here once
// per name; the database's reason when it fails.
std::optional<std::string> fill_name_keys(pg_conn* connection, Clock::time_point deadline) {
  Result names(nullptr);
  if (auto problem =
          layout_step(connection, deadline, "SELECT DISTINCT cpu_name FROM results", &names)) {
    return problem;
  }
  const int count = PQntuples(names.get());
  for (int first = 0; first < count; first += static_cast<int>(kKeysPerStatement)) {
    const int last = std::min(count, first + static_cast<int>(kKeysPerStatement));
    std::string sql = "INSERT INTO tarnwick_name_keys (cpu_name, name_key) VALUES ";
    std::vector<std::string> values;
    for (int row = first; row < last; ++row) {
      const std::string name = names.text(row, 0);
      values.push_back(name);
      values.push_back(name_key(name));
      const std::string at = std::to_string(values.size() - 1);
      sql += (row == first ? "($" : ", ($") + at + "::text, $" + std::to_string(values.size()) +
             "::text)";
    }
    std::vector<const char*> pointers;
    for (const std::string& value : values) pointers.push_back(value.c_str());
    const Result added = exchange(connection, deadline, "the table layout", [&](pg_conn* c) {
      return PQsendQueryParams(c, sql.c_str(), static_cast<int>(pointers.size()), nullptr,
                               pointers.data(), nullptr, nullptr, 0);
    });
    if (PQresultStatus(added.get()) != PGRES_COMMAND_OK) {
      return first_line(PQerrorMessage(connection));
    }
  }
  return std::nullopt;
}

}  // namespace

PostgresStore::PostgresStore(const std::string& uri, int connections,
                             std::chrono::milliseconds call_budget,
                             std::optional<int64_t> confirmations)
    : uri_(uri),
      capacity_(static_cast<size_t>(std::max(1, connections))),
      call_budget_(call_budget) {
  pg_conn* connection = open(Clock::now() + call_budget_);
  std::optional<std::string> problem;
  try {
    // One transaction under the layout's lock: a new database gets every table; one of an older
    // layout gets its results' keys and every board table built from them, so rows whose names
    // share a key are merged, once, by the first server to get the lock.
    const auto deadline = Clock::now() + kLayoutBudget;
    const auto step = [&](const char* sql, Result* kept = nullptr) {
      if (!problem) problem = layout_step(connection, deadline, sql, kept);
      return !problem;
    };
    Result version(nullptr);
    step("BEGIN");
    step(kLayoutLock);
    step("SELECT max(version) FROM tarnwick_schema", &version);
    bool rebuild = false;
    if (!problem) {
      const bool fresh = PQgetisnull(version.get(), 0, 0) == 1;
      const int64_t found = fresh ? 0 : version.integer(0, 0);
      if (found > kSchemaVersion) {
        problem = "made by a newer server (layout " + version.text(0, 0) + ")";
      } else if (found < kSchemaVersion) {
        const std::string settings =
            "INSERT INTO board_settings (name, value) VALUES ('confirmations', " +
            std::to_string(confirmations.value_or(kDefaultConfirmations)) + ")";
        if (fresh) {
          step(kResultsTable) && step("INSERT INTO tarnwick_schema (version) VALUES (1)");
        } else {
          step(kBeforeKeys) && !(problem = fill_name_keys(connection, deadline)) &&
              step(kAfterKeys);
          rebuild = true;
        }
        step(kBoardTables) && step(settings.c_str()) &&
            step(
                ("UPDATE tarnwick_schema SET version = " + std::to_string(kSchemaVersion)).c_str());
      }
    }
    Result kept(nullptr);
    if (step("SELECT value FROM board_settings WHERE name = 'confirmations'", &kept) &&
        confirmations && *confirmations != kept.integer(0, 0)) {
      step(("UPDATE board_settings SET value = " + std::to_string(*confirmations) +
            " WHERE name = 'confirmations'")
               .c_str());
      rebuild = true;
    }
    if (rebuild) step(kRebuildBoards);
    step("COMMIT");
  } catch (...) {
    PQfinish(connection);
    throw;
  }
  // Closing the connection rolls back whatever an error left unfinished.
  PQfinish(connection);
  if (problem) throw std::runtime_error("database: " + *problem);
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
  const std::string key = name_key(submission.cpu_name);
  const CountedWrite counted(generation_);
  Lease lease(*this);
  lease.run("add",
            {submission.cpu_name.c_str(), submission.type.c_str(), score.c_str(), threads.c_str(),
             submission.address_hash.empty() ? nullptr : submission.address_hash.c_str(),
             key.c_str(), submission.network.empty() ? nullptr : submission.network.c_str()});
  submissions_ += 1;
}

std::vector<BoardRow> PostgresStore::board(const std::string& type, int64_t limit) {
  const std::string rows = std::to_string(limit);
  Lease lease(*this);
  const Result result = lease.run("board", {type.c_str(), rows.c_str()});
  std::vector<BoardRow> board;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    board.push_back(BoardRow{result.text(row, 0), result.integer(row, 1), result.integer(row, 2),
                             result.text(row, 3) == "t"});
  }
  return board;
}

std::vector<RankedRow> PostgresStore::search(const std::string& type, const std::string& text,
                                             int64_t limit) {
  const std::string rows = std::to_string(limit);
  const std::string key = name_key(text);
  Lease lease(*this);
  const Result result = lease.run("search", {type.c_str(), key.c_str(), rows.c_str()});
  std::vector<RankedRow> found;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    found.push_back(RankedRow{result.integer(row, 0),
                              BoardRow{result.text(row, 1), result.integer(row, 2),
                                       result.integer(row, 3), result.text(row, 4) == "t"}});
  }
  return found;
}

int64_t PostgresStore::remove(const std::string& cpu_name, const std::optional<std::string>& type) {
  const std::string key = name_key(cpu_name);
  const std::vector<const char*> values = {key.c_str(), type ? type->c_str() : nullptr};
  const CountedWrite counted(generation_);
  Lease lease(*this);
  // A failure part-way leaves the transaction open; the lease then closes the connection,
  // which rolls it back.
  lease.command("BEGIN");
  lease.run("remove_lock", {key.c_str()});
  for (const char* kept : {"remove_boards", "remove_scores", "remove_networks", "remove_threads",
                           "remove_spellings"}) {
    lease.run(kept, values);
  }
  const Result removed = lease.run("remove_results", values);
  lease.command("COMMIT");
  return std::strtoll(PQcmdTuples(removed.get()), nullptr, 10);
}

std::vector<StoredResult> PostgresStore::list(const ResultQuery& query) {
  const std::string since = query.since ? std::to_string(*query.since) : "";
  const std::string limit = std::to_string(query.limit);
  const std::string key = name_key(query.cpu_name);
  Lease lease(*this);
  const Result result = lease.run(
      "list", {query.address_hash.empty() ? nullptr : query.address_hash.c_str(),
               query.since ? since.c_str() : nullptr, query.limit > 0 ? limit.c_str() : nullptr,
               query.cpu_name.empty() ? nullptr : key.c_str()});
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
    results.push_back(Submission{
        result.text(row, 0), result.text(row, 1), static_cast<int32_t>(result.integer(row, 2)),
        static_cast<int32_t>(result.integer(row, 3)), "", result.text(row, 4)});
  }
  return results;
}

int64_t PostgresStore::take_rate_limit(const std::vector<BudgetKey>& keys, int64_t per_hour) {
  const std::string capacity = std::to_string(per_hour);
  std::vector<std::string> names;
  std::vector<std::string> shares;
  for (const BudgetKey& key : keys) {
    names.push_back(key.key);
    shares.push_back(std::to_string(std::max<int64_t>(1, key.share)));
  }
  const std::string key_array = array_literal(names);
  const std::string share_array = array_literal(shares);
  Lease lease(*this);
  if (++rate_checks_ % kRateSweepInterval == 0) lease.run("sweep_rate", {capacity.c_str()});
  const Result result =
      lease.run("take_rate", {key_array.c_str(), share_array.c_str(), capacity.c_str()});
  const double wait = std::strtod(PQgetvalue(result.get(), 0, 0), nullptr);
  if (wait <= 0) return 0;
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(wait)));
}

}  // namespace tarnwick::server
