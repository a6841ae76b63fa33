// Results in one SQLite file in write-ahead-log mode, every commit synced to disk. Submissions
// that arrive together are written by one of their threads in one transaction with one sync
// (group commit); each add() returns only after the commit that holds its result. Reads go
// through a few connections of their own, so that reads run beside each other and beside a
// commit, each within a time budget.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/result_store.h"

struct sqlite3;

namespace tarnwick::server {

// How long one read may take, waiting for a read connection and running its query together;
// past it the read fails with StoreUnavailable, so that no search can hold a connection for long.
inline constexpr std::chrono::milliseconds kSqliteReadBudget{1000};

class SqliteStore final : public ResultStore {
 public:
  // Opens or creates the database at `path` and checks that it is ours and intact, with
  // `read_connections` connections for reads (at least one), each read ending within
  // `read_budget`. The boards confirm thread counts with `confirmations` networks (BoardRow,
  // server/result_store.h); none given: as many as the file says (kDefaultConfirmations for a
  // new one). Throws std::runtime_error with the file name and SQLite's reason.
  explicit SqliteStore(const std::string& path, int read_connections = 4,
                       std::chrono::milliseconds read_budget = kSqliteReadBudget,
                       std::optional<int64_t> confirmations = std::nullopt);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  void add(const Submission& submission) override;
  std::vector<BoardRow> board(const std::string& type, int64_t limit) override;
  std::vector<RankedRow> search(const std::string& type, const std::string& text,
                                int64_t limit) override;
  int64_t remove(const std::string& cpu_name, const std::optional<std::string>& type) override;
  std::vector<StoredResult> list(const ResultQuery& query) override;
  int64_t remove_flood(const std::string& address_hash, int64_t since) override;
  WriteCounts write_counts() const override;
  uint64_t generation() const override { return generation_.load(); }
  // Calls of add() that have queued their submission and not yet returned.
  size_t waiting_writes() const { return waiting_writes_; }

  std::vector<Submission> all_results() override;

 private:
  // Runs `deletes` (statements on the writer) in one immediate transaction and returns what it
  // returns (the results it deleted); rolled back if any throws.
  int64_t delete_in_one_transaction(const std::function<int64_t()>& deletes);
  class ReadLease;
  // A connection for reads, and the moment its current read must end by.
  struct Reader {
    sqlite3* db = nullptr;
    std::chrono::steady_clock::time_point deadline;
  };

  // Why a batch was not committed, for each of its submissions.
  struct Failure {
    bool unavailable = false;  // StoreUnavailable: the database was busy, not broken
    std::string reason;
  };
  // A submission waiting for its commit, owned by the thread that waits in add().
  struct PendingWrite {
    const Submission* submission = nullptr;
    std::string name_key;  // of its name
    int64_t submitted_at = 0;
    bool done = false;
    std::optional<Failure> failure;
  };

  void migrate(const std::string& path, std::optional<int64_t> confirmations);
  // Inserts the batch in one transaction; all of it is committed or none.
  void write_batch(const std::vector<PendingWrite*>& batch);

  // Writes go through one connection and reads through another, so that in WAL mode a board can
  // be read while a commit is being synced.
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::vector<PendingWrite*> queue_;  // not yet taken into a batch
  bool committing_ = false;           // a thread is writing a batch
  std::atomic<uint64_t> submissions_{0};
  std::atomic<uint64_t> commits_{0};
  std::atomic<uint64_t> generation_{0};  // writes tried (batches and removals)
  std::atomic<size_t> waiting_writes_{0};

  std::mutex write_mutex_;
  sqlite3* writer_ = nullptr;
  struct Insert;
  std::unique_ptr<Insert> insert_;  // under write_mutex_

  const std::chrono::milliseconds read_budget_;
  std::vector<std::unique_ptr<Reader>> readers_;  // every read connection, opened at the start
  std::mutex readers_mutex_;
  std::condition_variable reader_returned_;
  std::vector<Reader*> idle_readers_;
  std::string path_;
};

}  // namespace tarnwick::server
