#include "history/result_history.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "history/history_file.h"

namespace tarnwick {
namespace {

using nlohmann::json;

// Converts any JSON number to a 32-bit field, cutting a fraction toward zero. Values that do not
// fit are refused rather than wrapped or clamped, so a damaged number never passes for a score.
bool read_int32(const json& value, std::int32_t& out) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(kMax)) return false;
    out = static_cast<std::int32_t>(number);
    return true;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < kMin || number > kMax) return false;
    out = static_cast<std::int32_t>(number);
    return true;
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    if (!(number >= kMin && number <= kMax)) return false;  // also refuses NaN
    out = static_cast<std::int32_t>(number);
    return true;
  }
  return false;
}

// A non-finite time could not be written back as a number, so it is refused on reading.
bool read_double(const json& value, double& out) {
  if (!value.is_number()) return false;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return false;
  out = number;
  return true;
}

bool read_string(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

// Fills `record` from one element of "runs"; members that are absent keep their defaults.
bool read_record(const json& element, RunRecord& record) {
  if (!element.is_object()) return false;
  const auto field = [&](const char* key, auto& out, auto reader) {
    const auto found = element.find(key);
    return found == element.end() || reader(*found, out);
  };
  return field("date", record.date, read_string) && field("cpu", record.cpu, read_string) &&
         field("type", record.type, read_string) && field("score", record.score, read_int32) &&
         field("time_seconds", record.time_seconds, read_double) &&
         field("threads", record.threads, read_int32) &&
         field("resolution_w", record.resolution_w, read_int32) &&
         field("resolution_h", record.resolution_h, read_int32) &&
         field("samples", record.samples, read_int32);
}

}  // namespace

json run_record_to_json(const RunRecord& record) {
  return json{{"cpu", record.cpu},
              {"date", record.date},
              {"resolution_h", record.resolution_h},
              {"resolution_w", record.resolution_w},
              {"samples", record.samples},
              {"score", record.score},
              {"threads", record.threads},
              {"time_seconds", record.time_seconds},
              {"type", record.type}};
}

std::string serialize_history(const std::vector<RunRecord>& runs) {
  json list = json::array();
  for (const RunRecord& record : runs) list.push_back(run_record_to_json(record));
  const json document{{"runs", std::move(list)}};
  // Text that is not valid UTF-8 (a processor name from an odd source, say) would make the
  // library throw and the save fail on every later run; U+FFFD stands in for the bad bytes.
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  std::string ended;
  ended.reserve(text.size() + text.size() / 8 * line_end.size());
  for (const char c : text) {
    if (c == '\n') {
      ended += line_end;
    } else {
      ended += c;
    }
  }
  return ended;
}

std::optional<std::vector<RunRecord>> parse_history(std::string_view text) {
  json document;
  try {
    // Reading from a stream stops after the first value, so trailing text is not looked at.
    std::istringstream in{std::string(text)};
    in >> document;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  const auto list = document.find("runs");
  if (list == document.end() || !list->is_array()) return std::nullopt;

  std::vector<RunRecord> runs;
  runs.reserve(list->size());
  for (const json& element : *list) {
    RunRecord record;
    if (!read_record(element, record)) return std::nullopt;
    runs.push_back(std::move(record));
  }
  return runs;
}

ResultHistory::ResultHistory() : ResultHistory(locate_history()) {}

ResultHistory::ResultHistory(std::string path) : path_(std::move(path)) {}

ResultHistory::ResultHistory(HistoryLocation location)
    : path_(std::move(location.path)), create_folder_(location.per_user) {}

namespace {

// `stored` with `changes` applied, in their order.
std::vector<RunRecord> with_changes(std::vector<RunRecord> stored,
                                    const std::vector<HistoryChange>& changes) {
  for (const HistoryChange& change : changes) {
    if (!change.remove) {
      stored.push_back(change.record);
      continue;
    }
    // The run the user picked, wherever other programs' changes have moved it; gone already
    // when another program deleted it.
    const auto found = std::find(stored.begin(), stored.end(), change.record);
    if (found != stored.end()) stored.erase(found);
  }
  return stored;
}

// The runs the file holds now: empty when it is missing or not a history.
std::vector<RunRecord> stored_runs(const std::string& file) {
  std::string text;
  if (read_whole_file(file, text) != ReadResult::kRead) return {};
  std::optional<std::vector<RunRecord>> parsed = parse_history(text);
  return parsed ? std::move(*parsed) : std::vector<RunRecord>{};
}

}  // namespace

void ResultHistory::load() {
  std::string text;
  const ReadResult read = read_whole_file(path_, text);
  std::optional<std::vector<RunRecord>> parsed;
  if (read == ReadResult::kRead) parsed = parse_history(text);
  if (read == ReadResult::kMissing) {
    load_status_ = LoadStatus::kNoFile;
  } else {
    load_status_ = parsed ? LoadStatus::kLoaded : LoadStatus::kUnreadable;
  }
  runs_ = with_changes(parsed ? std::move(*parsed) : std::vector<RunRecord>{}, unsaved_);
}

HistorySaveJob ResultHistory::save_job() const {
  return HistorySaveJob{path_, create_folder_, unsaved_};
}

HistorySaveResult ResultHistory::perform_save(const HistorySaveJob& job,
                                              const std::function<bool()>& keep_waiting) {
  const std::string target = resolve_links(job.path);
  if (target.empty()) return {false, stored_runs(job.path)};
  if (!may_replace_file(target)) return {false, stored_runs(target)};
  if (job.create_folder) {
    const std::size_t slash = job.path.find_last_of(kPathSeparators);
    if (slash != std::string::npos && slash > 0) {
      create_private_directories(job.path.substr(0, slash));
    }
  }

  const FileLock lock(target + ".lock", keep_waiting);
  if (!lock.locked()) return {false, stored_runs(target)};
  std::string text;
  const ReadResult read = read_whole_file(target, text);
  std::optional<std::vector<RunRecord>> parsed;
  if (read == ReadResult::kRead) parsed = parse_history(text);
  const bool unreadable = read != ReadResult::kMissing && !parsed;
  std::vector<RunRecord> stored = parsed ? std::move(*parsed) : std::vector<RunRecord>{};
  std::vector<RunRecord> updated = with_changes(stored, job.changes);

  // In the system's own line ends: Windows' programs write text files with CR LF.
  const bool written =
      replace_file(target, with_line_ends(serialize_history(updated), kLineEnd), [&] {
        // The unreadable file must survive under its own name before the new one takes its place.
        return !unreadable || keep_unreadable_file(target, std::time(nullptr));
      });
  if (!written) return {false, std::move(stored)};
  return {true, std::move(updated)};
}

void ResultHistory::apply_save(const HistorySaveJob& job, HistorySaveResult result) {
  // The job held the oldest changes; those made since stay for the next save.
  if (result.written) {
    const std::size_t saved = std::min(job.changes.size(), unsaved_.size());
    unsaved_.erase(unsaved_.begin(), unsaved_.begin() + static_cast<std::ptrdiff_t>(saved));
  }
  // After a failed save the runs show the file as it is, with this object's changes on top.
  runs_ = with_changes(std::move(result.stored), unsaved_);
}

bool ResultHistory::save() {
  const HistorySaveJob job = save_job();
  HistorySaveResult result = perform_save(job);
  const bool written = result.written;
  apply_save(job, std::move(result));
  return written;
}

void ResultHistory::add_run(const RunRecord& record) {
  unsaved_.push_back({false, record});
  runs_.push_back(record);
}

bool ResultHistory::delete_run(std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= runs_.size()) return false;
  const auto at = runs_.begin() + static_cast<std::ptrdiff_t>(index);
  unsaved_.push_back({true, *at});
  runs_.erase(at);
  return true;
}

bool ResultHistory::append(const RunRecord& record) {
  add_run(record);
  return save();
}

bool ResultHistory::remove_at(std::int64_t index) {
  return delete_run(index) && save();
}

std::string ResultHistory::write_unsaved_aside(std::time_t now) const {
  std::vector<RunRecord> added;
  for (const HistoryChange& change : unsaved_) {
    if (!change.remove) added.push_back(change.record);
  }
  if (added.empty()) return {};
  const std::string text = with_line_ends(serialize_history(added), kLineEnd);
  return write_kept_copy(path_, "unsaved", now, text);
}

std::int32_t ResultHistory::best_score(std::string_view type) const {
  std::int32_t best = 0;
  for (const RunRecord& record : runs_) {
    if (record.type == type && record.score > best) best = record.score;
  }
  return best;
}

}  // namespace tarnwick
