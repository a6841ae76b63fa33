// The list of stored results and its file "history.json" beside the executable.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/run_record.h"

namespace tarnwick {

// One run as the object stored in "history.json", with its nine members.
nlohmann::json run_record_to_json(const RunRecord& record);

// The file text for `runs`: indent 2, keys in byte order, raw UTF-8, no final line break.
std::string serialize_history(const std::vector<RunRecord>& runs);

// The runs held by a history file's text, or nothing when the text is not a history: not JSON,
// not an object, no "runs" array, or any element that is not a valid run. Text after the first
// JSON value is ignored and a UTF-8 byte-order mark is accepted. Numeric fields take any number
// kind, with a fraction cut toward zero; a value outside the signed 32-bit range (or a
// non-finite "time_seconds") makes the element invalid.
std::optional<std::vector<RunRecord>> parse_history(std::string_view text);

// "history.json" in the directory of `executable_path` (the text before its last '/'), or
// "./history.json" when the path has no '/'.
std::string history_path_for_executable(std::string_view executable_path);

// Full path of the running executable, or empty text when the system cannot tell.
std::string current_executable_path();

class ResultHistory {
 public:
  // What the last load() found at `path`.
  enum class LoadStatus {
    kNotLoaded,   // load() has not run yet
    kNoFile,      // there is no history file: no runs yet
    kLoaded,      // the file was read as a history
    kUnreadable,  // a file is there but is not a history; it is kept aside before it is replaced
  };

  // The history beside the running executable.
  ResultHistory();
  // The history stored at `path`, for tests and tools.
  explicit ResultHistory(std::string path);

  // Replaces the runs by the file's content. A file that is missing or not a history leaves the
  // history empty; nothing of a bad file is kept in memory.
  void load();
  // Rewrites the whole file. The old file is replaced in one step, so a failed save leaves it as
  // it was. The first save after loading an unreadable file first keeps that file as
  // "history.json.unreadable-YYYYMMDD-HHMMSS". Returns whether the file now holds the runs;
  // callers are free to ignore that, the runs stay in memory either way.
  bool save();
  // Adds `record` at the end and saves; returns what save() returned.
  bool append(const RunRecord& record);
  // Erases the run at `index` and saves; an index outside the runs changes nothing.
  void remove_at(std::int64_t index);
  // The highest score above 0 among runs whose type is exactly `type`, else 0.
  std::int32_t best_score(std::string_view type) const;

  const std::vector<RunRecord>& runs() const { return runs_; }
  const std::string& path() const { return path_; }
  LoadStatus load_status() const { return load_status_; }

 private:
  std::string path_;
  std::vector<RunRecord> runs_;  // oldest first, the order of the file
  LoadStatus load_status_ = LoadStatus::kNotLoaded;
  bool keep_unreadable_pending_ = false;  // the file at path_ must be kept before it is replaced
};

}  // namespace tarnwick
