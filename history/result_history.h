// The list of stored results and its file "history.json", beside the executable or in the
// user's data folder (see history_location.h). Several programs may share the file: every save
// re-reads it under a lock and applies only this object's own change.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_location.h"
#include "history/run_record.h"

namespace tarnwick {

// One run as the object stored in "history.json", with its nine members.
nlohmann::json run_record_to_json(const RunRecord& record);

// The file text for `runs`: indent 2, keys in byte order, raw UTF-8, no final line break.
std::string serialize_history(const std::vector<RunRecord>& runs);

// `text` with every line ended by `line_end` instead of "\n". The history's text holds line breaks
// only between its tokens (a string's line breaks are escaped), so the JSON is unchanged.
std::string with_line_ends(std::string_view text, std::string_view line_end);

// The runs held by a history file's text, or nothing when the text is not a history: not JSON,
// not an object, no "runs" array, or any element that is not a valid run. Text after the first
// JSON value is ignored and a UTF-8 byte-order mark is accepted. Numeric fields take any number
// kind, with a fraction cut toward zero; a value outside the signed 32-bit range (or a
// non-finite "time_seconds") makes the element invalid.
std::optional<std::vector<RunRecord>> parse_history(std::string_view text);

// One change of a history's that its file does not hold yet.
struct HistoryChange {
  bool remove = false;  // delete the first run equal to `record`, else append it
  RunRecord record;
};

// A save's file work, detached from the history so that it can run on another thread: the
// changes to apply to what the file holds.
struct HistorySaveJob {
  std::string path;
  bool create_folder = false;          // the folder of path is made first
  std::vector<HistoryChange> changes;  // oldest first
};

// What a save found and did.
struct HistorySaveResult {
  bool written = false;           // the file now holds the job's changes
  std::vector<RunRecord> stored;  // what the file holds afterwards (before them when not written)
};

class ResultHistory {
 public:
  // What the last load() found at `path`.
  enum class LoadStatus {
    kNotLoaded,   // load() has not run yet
    kNoFile,      // there is no history file: no runs yet
    kLoaded,      // the file was read as a history
    kUnreadable,  // a file is there but is not a history; it is kept aside before it is replaced
  };

  // The history at the running program's location (locate_history()).
  ResultHistory();
  // The history stored at `path`, for tests and tools.
  explicit ResultHistory(std::string path);
  // The history at `location`; a per-user location's folder is created by the first save.
  explicit ResultHistory(HistoryLocation location);

  // Replaces the runs by the file's content. A file that is missing or not a history leaves the
  // history empty; nothing of a bad file is kept in memory. Changes that no save has stored yet
  // stay on top of what the file holds.
  void load();
  // Stores this object's unsaved changes: under an exclusive lock shared with every other
  // process, re-reads the file, applies the changes to what it holds and replaces it in one step,
  // so a failed save leaves it as it was and a run another program saved meanwhile is kept. The
  // runs then show what the file holds. A file that is not a history is first kept as
  // "history.json.unreadable-YYYYMMDD-HHMMSS". A file the user may not write (or an immutable
  // one) is left untouched and the save fails; a symbolic link is written through to its target.
  // Returns whether the file now holds the changes; after a failure they stay in memory, are
  // shown on top of the file's runs and go to the file with the next save. Waits as long as
  // another program holds the lock.
  bool save();
  // Adds `record` at the end and saves; returns what save() returned.
  bool append(const RunRecord& record);
  // Deletes the run shown at `index` and saves: the file loses its first run equal to that one in
  // all nine fields, wherever it now stands. An index outside the runs changes nothing and
  // returns false.
  bool remove_at(std::int64_t index);
  // append() and remove_at() without the save: the change shows at once and waits for the next
  // save.
  void add_run(const RunRecord& record);
  bool delete_run(std::int64_t index);
  // The highest score above 0 among runs whose type is exactly `type`, else 0.
  std::int32_t best_score(std::string_view type) const;

  // save() in three steps, for a save made on another thread: the job (this object's thread),
  // its file work (any thread; `keep_waiting`, if given, is asked about every 50 ms while
  // another program holds the lock, and a false answer gives the save up), and the outcome
  // applied to this object (its thread again). Changes made meanwhile wait for the next job.
  HistorySaveJob save_job() const;
  static HistorySaveResult perform_save(const HistorySaveJob& job,
                                        const std::function<bool()>& keep_waiting = {});
  void apply_save(const HistorySaveJob& job, HistorySaveResult result);

  // Whether changes wait for a save.
  bool has_unsaved() const { return !unsaved_.empty(); }
  // Writes the runs that were added and not yet saved, as a history file of their own, to a new
  // file beside the history named "<path>.unsaved-YYYYMMDD-HHMMSS" (local time of `now`, with
  // "-2", "-3", ... when taken), so that they are not lost when the history cannot be written
  // in time. Returns that file's path, or empty text when there was nothing to keep or it could
  // not be written.
  std::string write_unsaved_aside(std::time_t now) const;

  const std::vector<RunRecord>& runs() const { return runs_; }
  const std::string& path() const { return path_; }
  LoadStatus load_status() const { return load_status_; }

 private:
  std::string path_;
  bool create_folder_ = false;          // the folder of path_ is made on the first save
  std::vector<RunRecord> runs_;         // oldest first, the order of the file, with unsaved changes
  std::vector<HistoryChange> unsaved_;  // oldest first
  LoadStatus load_status_ = LoadStatus::kNotLoaded;
};

}  // namespace tarnwick
