#include "history/result_history.h"

#include <unistd.h>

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

std::string history_path_for_executable(std::string_view executable_path) {
  const std::size_t slash = executable_path.rfind('/');
  const std::string directory =
      slash == std::string_view::npos ? "." : std::string(executable_path.substr(0, slash));
  return directory + "/history.json";
}

std::string current_executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // the name may have been cut off
  }
}

ResultHistory::ResultHistory() : path_(history_path_for_executable(current_executable_path())) {}

ResultHistory::ResultHistory(std::string path) : path_(std::move(path)) {}

void ResultHistory::load() {
  runs_.clear();
  keep_unreadable_pending_ = false;
  std::string text;
  const ReadResult read = read_whole_file(path_, text);
  if (read == ReadResult::kMissing) {
    load_status_ = LoadStatus::kNoFile;
    return;
  }
  std::optional<std::vector<RunRecord>> parsed;
  if (read == ReadResult::kRead) parsed = parse_history(text);
  if (!parsed) {
    load_status_ = LoadStatus::kUnreadable;
    keep_unreadable_pending_ = true;
    return;
  }
  runs_ = std::move(*parsed);
  load_status_ = LoadStatus::kLoaded;
}

bool ResultHistory::save() {
  const std::string text = serialize_history(runs_);
  return replace_file(path_, text, [this] {
    if (!keep_unreadable_pending_) return true;
    // The unreadable file must survive under its own name before the new one takes its place.
    if (!keep_unreadable_file(path_, std::time(nullptr))) return false;
    keep_unreadable_pending_ = false;
    return true;
  });
}

bool ResultHistory::append(const RunRecord& record) {
  runs_.push_back(record);
  return save();
}

void ResultHistory::remove_at(std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= runs_.size()) return;
  runs_.erase(runs_.begin() + index);
  save();
}

std::int32_t ResultHistory::best_score(std::string_view type) const {
  std::int32_t best = 0;
  for (const RunRecord& record : runs_) {
    if (record.type == type && record.score > best) best = record.score;
  }
  return best;
}

}  // namespace tarnwick
