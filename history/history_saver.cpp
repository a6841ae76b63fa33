/*
 * Runs one save at a time on a worker thread, while the history itself is touched only by the
 * owner's calls. A job goes to the worker through next_job_ and its result comes back through
 * outcome_, both under mutex_; step() or abandon() then applies it. Requests are numbered, so one
 * job can settle several.
 */
#include "history/history_saver.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

HistorySaver::HistorySaver(ResultHistory& history)
    : history_(history), worker_([this] { work(); }) {}

HistorySaver::~HistorySaver() {
  {
    MutexLock lock(mutex_);
    give_up_ = true;
    quit_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

uint64_t HistorySaver::save(Clock::time_point now) {
  ++asked_;
  waiting_.push_back({asked_, now});
  if (!job_running_) start_job();
  return asked_;
}

void HistorySaver::step(Clock::time_point) {
  if (job_running_) {
    std::optional<HistorySaveResult> outcome;
    {
      MutexLock lock(mutex_);
      outcome.swap(outcome_);
    }
    if (!outcome) return;
    finish_job(std::move(*outcome));
  }
  if (asked_ > settled_) start_job();
}

std::optional<HistorySaver::Clock::time_point> HistorySaver::waiting_since() const {
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front().asked;
}

void HistorySaver::abandon() {
  if (!job_running_) return;
  std::optional<HistorySaveResult> outcome;
  {
    MutexLock lock(mutex_);
    give_up_ = true;
    // Returns at once when the worker has already stored its outcome, so a notification sent
    // earlier is not missed.
    lock.wait(job_ended_, [this]() TARNWICK_REQUIRES(mutex_) { return outcome_.has_value(); });
    outcome.swap(outcome_);
  }
  // The lock may have come just in time: a save that was written is applied like any other.
  finish_job(std::move(*outcome));
}

void HistorySaver::start_job() {
  job_ = history_.save_job();
  // Requests 2 and 3 made while the job for 1 runs are both covered by the next job.
  job_covers_ = asked_;
  job_running_ = true;
  {
    MutexLock lock(mutex_);
    // Cleared together with handing over the job; a flag left by abandon() would otherwise cancel
    // this one too.
    give_up_ = false;
    next_job_ = job_;
  }
  wake_.notify_one();
}

void HistorySaver::finish_job(HistorySaveResult result) {
  job_running_ = false;
  last_written_ = result.written;
  history_.apply_save(job_, std::move(result));
  // Failed saves settle too, so step() does not retry them; the changes wait for another request.
  settled_ = job_covers_;
  std::erase_if(waiting_, [this](const Request& request) { return request.number <= settled_; });
}

void HistorySaver::work() {
  for (;;) {
    HistorySaveJob job;
    {
      MutexLock lock(mutex_);
      lock.wait(wake_,
                [this]() TARNWICK_REQUIRES(mutex_) { return quit_ || next_job_.has_value(); });
      if (quit_) return;
      job = std::move(*next_job_);
      next_job_.reset();
    }
    // Runs with mutex_ free, because the callback locks it and step() must not wait for the file
    // work.
    HistorySaveResult result = ResultHistory::perform_save(job, [this] {
      MutexLock lock(mutex_);
      return !give_up_;
    });
    {
      MutexLock lock(mutex_);
      outcome_ = std::move(result);
    }
    job_ended_.notify_all();
  }
}

}  // namespace tarnwick
