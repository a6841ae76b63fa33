#include "cli/run_recording.h"

#include <cstdio>

#include "cli/server_flags.h"
#include "history/result_record.h"
#include "net/leaderboard_client.h"
#include "sys/system_info.h"

namespace tarnwick::cli {

RunRecorder::RunRecorder(const RunOptions& options, const std::string& history_path)
    : json_(options.json), submit_(options.submit) {
  if (options.submit) endpoint_ = endpoint_from_flags(options.server, options.ca_file);
  if (options.save) {
    if (history_path.empty()) {
      history_.emplace();
    } else {
      history_.emplace(history_path);
    }
    history_->load();
    if (history_->load_status() == ResultHistory::LoadStatus::kUnreadable) {
      std::fprintf(stderr,
                   "tarnwick-cli: %s is not a readable history; it will be kept beside it as "
                   "history.json.unreadable-<date> before the new result is saved.\n",
                   history_->path().c_str());
    }
  }
  if (options.save || options.submit) cpu_name_ = probe_system_info().cpu_name;
}

bool RunRecorder::record(const RunResult& result) {
  // Keep stdout pure JSON when --json is given.
  FILE* out = json_ ? stderr : stdout;
  const RunRecord record = record_of_result(result, cpu_name_);
  bool ok = true;
  if (history_) {
    if (history_->append(record)) {
      std::fprintf(out, "  saved to %s\n", history_->path().c_str());
    } else {
      std::fprintf(stderr, "tarnwick-cli: could not write %s; the result was not saved\n",
                   history_->path().c_str());
      ok = false;
    }
  }
  if (submit_) {
    const std::string status =
        submit_and_wait(endpoint_, record.cpu, record.type, record.score, record.threads);
    std::fprintf(out, "  leaderboard: %s\n", status.c_str());
    ok = ok && status.rfind("Submitted OK", 0) == 0;
  }
  std::fflush(out);
  return ok;
}

bool keep_run(const RunResult& result, bool clean, std::optional<bool> verified,
              RunRecorder& recorder, std::vector<FinishedRun>& finished) {
  if (verified == false) return false;
  finished.push_back({result.type, result.score, clean});
  return recorder.record(result);
}

}  // namespace tarnwick::cli
