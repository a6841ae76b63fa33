// Where accepted submissions live. The server talks to this interface only, so a deployment that
// outgrows one machine can add another database beside the SQLite one.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/client_address.h"
#include "server/submission.h"

namespace tarnwick::server {

// How many networks (IPv4 /24s, IPv6 /48s; network_key() in server/client_address.h) must have
// sent results of one row at one thread count before results claiming that many threads count in
// the row. One person with many addresses is still one network or two; claims that nobody else
// shares cannot lift a row.
inline constexpr int64_t kDefaultConfirmations = 2;

// One row of a board: the results of one processor name (all spellings of its name_key()) for
// one run type that count. A row's confirmed thread count is the largest that results from the
// store's confirmations of networks share; results claiming more are kept but do not count until
// enough networks confirm them, results claiming as many or fewer count (SMT off, smaller virtual
// machines). A row without a confirmed count (all its results from one network, say) counts every
// result at its claim, and ranks below every confirmed row.
struct BoardRow {
  std::string cpu;  // the spelling most of the row's results used (ties: the first in byte order)
  // Integer mean (truncated) of the counted scores less the lowest and the highest (runs + 5) /
  // 10 of them: none below 5 results, one each from 5 to 14, two from 15 to 24, about a tenth of
  // each end beyond. A few outliers, high or low, cannot drag it.
  int64_t avg_score = 0;
  int64_t runs = 0;       // every counted result of the row, the trimmed ones included
  bool confirmed = true;  // the row has a confirmed thread count

  bool operator==(const BoardRow&) const = default;
};

// How the store's writes went since it was opened: submissions stored and the commits (each one
// sync to disk) that stored them.
struct WriteCounts {
  uint64_t submissions = 0;
  uint64_t commits = 0;
};

// The database cannot be reached right now (it is down, restarting or out of connections);
// the request may succeed when tried again.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A board row with its place on the whole board (1 for the best), for rows found by a search.
struct RankedRow {
  int64_t rank = 0;
  BoardRow row;

  bool operator==(const RankedRow&) const = default;
};

// One stored result as the operator's list shows it.
struct StoredResult {
  Submission submission;     // address_hash empty for results stored before hashes were kept
  int64_t submitted_at = 0;  // seconds since 1970-01-01 00:00 UTC

  bool operator==(const StoredResult&) const = default;
};

// Which stored results list() returns: newest first, those of one address hash (any when
// empty) stored at or after `since` (any time when not given), whose name has the name_key() of
// `cpu_name` (any when empty), at most `limit` (0: all).
struct ResultQuery {
  std::string address_hash;
  std::optional<int64_t> since;
  int64_t limit = 0;
  std::string cpu_name = {};
};

// Adds one to a store's generation when it goes out of scope, however the write ended (a failed
// or timed-out write may still have committed).
class CountedWrite {
 public:
  explicit CountedWrite(std::atomic<uint64_t>& generation) : generation_(generation) {}
  ~CountedWrite() { generation_ += 1; }
  CountedWrite(const CountedWrite&) = delete;
  CountedWrite& operator=(const CountedWrite&) = delete;

 private:
  std::atomic<uint64_t>& generation_;
};

class ResultStore {
 public:
  virtual ~ResultStore() = default;

  // Stores one checked submission; once this returns, the result survives a crash of the process
  // and of the machine. Submissions that arrive while another commit is being made may share the
  // next one. Throws std::runtime_error when it cannot be stored.
  virtual void add(const Submission& submission) = 0;

  // The board of `type`: one row per name_key(), confirmed rows first, then highest mean first,
  // then by the name shown (byte order); at most `limit` rows.
  virtual std::vector<BoardRow> board(const std::string& type, int64_t limit) = 0;

  // The rows of the whole board of `type` whose name_key() contains that of `text` (ASCII
  // letters in either case, other bytes exactly), in board order, each with its place on the
  // whole board; at most `limit` rows.
  virtual std::vector<RankedRow> search(const std::string& type, const std::string& text,
                                        int64_t limit) = 0;

  // Deletes every result whose name has the name_key() of `cpu_name` (only those of `type` when
  // given); returns how many.
  virtual int64_t remove(const std::string& cpu_name, const std::optional<std::string>& type) = 0;

  // The stored results `query` selects, newest first.
  virtual std::vector<StoredResult> list(const ResultQuery& query) = 0;

  // Deletes, in one transaction, every result whose address hash is `address_hash` stored at or
  // after `since` (seconds since 1970 UTC); the boards' rows follow through the triggers. Returns
  // how many. Submissions go on being stored meanwhile.
  virtual int64_t remove_flood(const std::string& address_hash, int64_t since) = 0;

  virtual WriteCounts write_counts() const = 0;

  // Goes up after every write this object tries (committed or not). What was read at one value
  // still holds while the value is the same, unless another process wrote to the database.
  virtual uint64_t generation() const = 0;

  // Every stored result, oldest first, with its network but without its address hash (for
  // checks and tests).
  virtual std::vector<Submission> all_results() = 0;

  // Stores that several server processes share keep the submission allowance too, so that the
  // processes enforce one limit together. Such a store counts one submission against every
  // key of `keys` (RateLimiter::take(), server/rate_limiter.h) and returns 0 when it is allowed,
  // otherwise the seconds (at least 1) until the client may submit again.
  virtual bool keeps_rate_limit() const { return false; }
  virtual int64_t take_rate_limit(const std::vector<BudgetKey>& keys, int64_t per_hour) {
    (void)keys;
    (void)per_hour;
    return 0;
  }
};

}  // namespace tarnwick::server
