/*
 * Takes finished runs to the history and the leaderboard through one queue of submissions.
 * record() queues a submission with the number of its save and a deadline, and later calls of
 * step() send from the front of the queue. wait() drives saver and queue to their end, while
 * submit_waiting() empties the queue whatever the saves are doing.
 */
#include "run/result_recorder.h"

#include <thread>
#include <utility>

#include "run/result_record.h"

namespace tarnwick {

ResultRecorder::ResultRecorder(ResultHistory* history, HistorySaver* saver,
                               LeaderboardClient* leaderboard)
    : history_(history), saver_(saver), leaderboard_(leaderboard) {}

bool ResultRecorder::record(const FinishedRun& run, const std::string& cpu_name,
                            Clock::time_point now) {
  if (run.image_wrong()) return false;
  uint64_t save = 0;
  if (history_ != nullptr && saver_ != nullptr) {
    history_->add_run(record_of_result(run.result, cpu_name));
    save = saver_->save(now);
  }
  submitted_ = leaderboard_ != nullptr;
  if (submitted_) {
    waiting_.push_back({submission_of_result(run.result, cpu_name), save, now + kSubmitWait});
  }
  // A submission without a save to follow leaves within this same call.
  step(now);
  return true;
}

void ResultRecorder::step(Clock::time_point now) {
  // In the order recorded: a later result never goes before an earlier one.
  while (!waiting_.empty()) {
    const WaitingSubmission& next = waiting_.front();
    // Save 0 is tested first, which also keeps a null saver_ from being used: without a saver
    // every entry has save 0.
    const bool saved = next.save == 0 || saver_->settled(next.save);
    if (!saved && now < next.due) break;
    leaderboard_->submit(next.submission);
    waiting_.erase(waiting_.begin());
  }
}

void ResultRecorder::submit_waiting() {
  for (const WaitingSubmission& waiting : waiting_) leaderboard_->submit(waiting.submission);
  waiting_.clear();
}

RecordOutcome ResultRecorder::wait() {
  while ((saver_ != nullptr && saver_->busy()) || !waiting_.empty()) {
    if (saver_ != nullptr) saver_->step();
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RecordOutcome outcome;
  if (saver_ != nullptr) {
    outcome.save =
        saver_->last_written() ? RecordOutcome::Save::saved : RecordOutcome::Save::not_saved;
  }
  if (leaderboard_ != nullptr && submitted_) {
    // The status is read only after this join, when the submission's outcome is settled.
    leaderboard_->shutdown();  // joins the submission
    outcome.submission = leaderboard_->status().submit.outcome;
  }
  return outcome;
}

}  // namespace tarnwick
