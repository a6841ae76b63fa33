/*
 * Sends finished runs to the history file, the leaderboard, both or neither, as the options ask.
 * The constructor prepares the requested destinations up front, so problems with them show before
 * a long benchmark rather than after it. Each run is then handed to a recorder, its outcome
 * awaited and reported, and the result folded into one yes or no that decides the exit code.
 */
#include "cli/run_recording.h"

#include <cstdio>

#include "cli/server_flags.h"
#include "sys/system_info.h"

namespace tarnwick::cli {

RunRecorder::RunRecorder(const RunOptions& options, const std::string& history_path)
    : json_(options.json) {
  if (options.submit) {
    leaderboard_ =
        std::make_unique<LeaderboardClient>(endpoint_from_flags(options.server, options.ca_file));
  }
  if (options.save) {
    if (history_path.empty()) {
      history_.emplace();
    } else {
      history_.emplace(history_path);
    }
    // Loaded before the saver is made, so that an unreadable file is announced before any result
    // is written.
    history_->load();
    if (history_->load_status() == ResultHistory::LoadStatus::kUnreadable) {
      std::fprintf(stderr,
                   "tarnwick-cli: %s is not a readable history; it will be kept beside it as "
                   "history.json.unreadable-<date> before the new result is saved.\n",
                   history_->path().c_str());
    }
    saver_ = std::make_unique<HistorySaver>(*history_);
  }
  // The probe is skipped when nothing will be recorded, as the name is used for recording alone.
  if (options.save || options.submit) cpu_name_ = probe_system_info().cpu_name;
  // A null pointer marks a destination that was not asked for. The others stay owned by this
  // object and must exist before this line.
  recorder_ = std::make_unique<ResultRecorder>(history_ ? &*history_ : nullptr, saver_.get(),
                                               leaderboard_.get());
}

bool RunRecorder::record(const FinishedRun& run) {
  if (!recorder_->record(run, cpu_name_)) return false;
  const RecordOutcome outcome = recorder_->wait();
  // Keep stdout pure JSON when --json is given.
  FILE* out = json_ ? stderr : stdout;
  bool ok = true;
  if (outcome.save == RecordOutcome::Save::saved) {
    std::fprintf(out, "  saved to %s\n", history_->path().c_str());
  } else if (outcome.save == RecordOutcome::Save::not_saved) {
    std::fprintf(stderr, "tarnwick-cli: could not write %s; the result was not saved\n",
                 history_->path().c_str());
    ok = false;
  }
  if (outcome.submission) {
    std::fprintf(out, "  leaderboard: %s\n", outcome.submission->text().c_str());
    // Both destinations must succeed: an accepted submission does not make up for a failed save.
    ok = ok && outcome.submission->accepted();
  }
  std::fflush(out);
  return ok;
}

bool keep_run(const FinishedRun& run, RunRecorder& recorder, std::vector<CountedRun>& counted) {
  // A wrong image keeps the run out of the statistics as well as out of the records.
  if (run.image_wrong()) return false;
  // Counted before recording, so a run whose save or submission fails still enters the statistics.
  counted.push_back({run.result.type(), run.result.score, run.quality.clean});
  return recorder.record(run);
}

}  // namespace tarnwick::cli
