// Results in a PostgreSQL database that several server processes may share. Each board's
// per-processor sum and count are kept in the transaction that inserts or deletes results, the
// submission allowance of each address (a bucket refilled over the hour) in a table of its own, so
// that every process enforces one limit. Only prepared statements reach the database.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/result_store.h"

struct pg_conn;

namespace tarnwick::server {

// True for a --db value that names a PostgreSQL database rather than a SQLite file.
bool is_postgres_uri(const std::string& db);

class PostgresStore final : public ResultStore {
 public:
  // Connects once to create the tables when they are missing; throws StoreUnavailable when the
  // database cannot be reached, std::runtime_error when it refuses the tables. `connections`:
  // the most connections held at once (one per server worker).
  PostgresStore(const std::string& uri, int connections);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  void add(const Submission& submission) override;
  std::vector<BoardRow> board(const std::string& type, int64_t limit) override;
  std::vector<RankedRow> search(const std::string& type, const std::string& text,
                                int64_t limit) override;
  int64_t remove(const std::string& cpu_name, const std::optional<std::string>& type) override;
  WriteCounts write_counts() const override;
  std::vector<Submission> all_results() override;
  bool keeps_rate_limit() const override { return true; }
  int64_t take_rate_limit(const std::string& address, int64_t per_hour) override;

 private:
  class Lease;
  pg_conn* acquire();
  void give_back(pg_conn* connection, bool healthy);
  pg_conn* open();     // a connection, or StoreUnavailable
  pg_conn* connect();  // a connection with every statement prepared

  const std::string uri_;
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<pg_conn*> idle_;
  size_t leased_ = 0;
  std::atomic<uint64_t> submissions_{0};
  std::atomic<uint64_t> rate_checks_{0};
};

}  // namespace tarnwick::server
