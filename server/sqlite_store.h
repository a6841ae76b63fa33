// Results in one SQLite file in write-ahead-log mode, every commit synced to disk.
#pragma once

#include <mutex>
#include <string>

#include "server/result_store.h"

struct sqlite3;

namespace tarnwick::server {

class SqliteStore final : public ResultStore {
 public:
  // Opens or creates the database at `path` and checks that it is ours and intact. Throws
  // std::runtime_error with the file name and SQLite's reason.
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  void add(const Submission& submission) override;
  std::vector<BoardRow> board(const std::string& type, int64_t limit) override;
  int64_t remove(const std::string& cpu_name, const std::optional<std::string>& type) override;

  // Every stored result, oldest first (for checks and tests).
  std::vector<Submission> all_results();

 private:
  void migrate(const std::string& path);

  // Writes go through one connection and reads through another, so that in WAL mode a board can
  // be read while a commit is being synced.
  std::mutex write_mutex_;
  sqlite3* writer_ = nullptr;
  std::mutex read_mutex_;
  sqlite3* reader_ = nullptr;
  std::string path_;
};

}  // namespace tarnwick::server
