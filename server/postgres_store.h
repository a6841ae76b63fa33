// Results in a PostgreSQL database that several server processes may share. Each board's
// per-processor sum and count are kept in the transaction that inserts or deletes results, the
// submission allowance of each address (a bucket refilled over the hour) in a table of its own, so
// that every process enforces one limit. Only prepared statements reach the database.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/result_store.h"

struct pg_conn;

namespace tarnwick::server {

// True for a --db value that names a PostgreSQL database rather than a SQLite file.
bool is_postgres_uri(const std::string& db);

// How long one call on the database may take, waiting for a pooled connection, opening one and
// the statement together. The server enforces it itself: a host that stops answering without
// closing its connections costs a request this long, then 503.
inline constexpr std::chrono::milliseconds kDatabaseCallBudget{1500};

class PostgresStore final : public ResultStore {
 public:
  // Connects once to create the tables when they are missing, or bring them up to date;
  // throws StoreUnavailable when the database cannot be reached, std::runtime_error when it
  // refuses the tables. `connections`: the most connections held at once (one per server
  // worker). Every call ends within `call_budget` (StoreUnavailable when the database is late);
  // a connection that broke or was late is dropped and a new one opened by a later call. The
  // boards confirm thread counts with `confirmations` networks (BoardRow,
  // server/result_store.h); none given: as many as the database says (kDefaultConfirmations for
  // a new one). Servers that share a database share the number: the last one started sets it.
  PostgresStore(const std::string& uri, int connections,
                std::chrono::milliseconds call_budget = kDatabaseCallBudget,
                std::optional<int64_t> confirmations = std::nullopt);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  void add(const Submission& submission) override;
  std::vector<BoardRow> board(const std::string& type, int64_t limit) override;
  std::vector<RankedRow> search(const std::string& type, const std::string& text,
                                int64_t limit) override;
  int64_t remove(const std::string& cpu_name, const std::optional<std::string>& type) override;
  std::vector<StoredResult> list(const ResultQuery& query) override;
  int64_t remove_flood(const std::string& address_hash, int64_t since) override;
  WriteCounts write_counts() const override;
  uint64_t generation() const override { return generation_.load(); }
  std::vector<Submission> all_results() override;
  bool keeps_rate_limit() const override { return true; }
  int64_t take_rate_limit(const std::vector<BudgetKey>& keys, int64_t per_hour) override;

 private:
  class Lease;
  using Deadline = std::chrono::steady_clock::time_point;
  pg_conn* acquire(Deadline deadline);
  void give_back(pg_conn* connection, bool healthy);
  pg_conn* open(Deadline deadline);     // a connection, or StoreUnavailable
  pg_conn* connect(Deadline deadline);  // a connection with every statement prepared

  const std::string uri_;
  const size_t capacity_;
  const std::chrono::milliseconds call_budget_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<pg_conn*> idle_;
  size_t leased_ = 0;
  std::atomic<uint64_t> submissions_{0};
  std::atomic<uint64_t> rate_checks_{0};
  std::atomic<uint64_t> generation_{0};  // writes tried
};

}  // namespace tarnwick::server
