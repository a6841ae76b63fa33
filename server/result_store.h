// Where accepted submissions live. The server talks to this interface only, so a deployment that
// outgrows one machine can add another database beside the SQLite one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/submission.h"

namespace tarnwick::server {

// One row of a board: every accepted result of one processor name for one run type.
struct BoardRow {
  std::string cpu;        // processor name exactly as submitted
  int64_t avg_score = 0;  // integer mean of the scores, truncated
  int64_t runs = 0;       // number of results behind the mean

  bool operator==(const BoardRow&) const = default;
};

// A board row with its place on the whole board (1 for the best), for rows found by a search.
struct RankedRow {
  int64_t rank = 0;
  BoardRow row;

  bool operator==(const RankedRow&) const = default;
};

class ResultStore {
 public:
  virtual ~ResultStore() = default;

  // Stores one checked submission; once this returns, the result survives a crash of the process
  // and of the machine. Throws std::runtime_error when it cannot be stored.
  virtual void add(const Submission& submission) = 0;

  // The board of `type`: one row per processor name, highest mean first, then by name (byte
  // order); at most `limit` rows.
  virtual std::vector<BoardRow> board(const std::string& type, int64_t limit) = 0;

  // The rows of the whole board of `type` whose processor name contains `text` (ASCII letters
  // in either case, other bytes exactly), in board order, each with its place on the whole
  // board; at most `limit` rows.
  virtual std::vector<RankedRow> search(const std::string& type, const std::string& text,
                                        int64_t limit) = 0;

  // Deletes every result of `cpu_name` (only those of `type` when given); returns how many.
  virtual int64_t remove(const std::string& cpu_name, const std::optional<std::string>& type) = 0;
};

}  // namespace tarnwick::server
