// Saves a history's changes on a thread of its own, so that the thread that owns the history
// never waits on its file: for the lock that another program may hold as long as it likes, the
// re-reading and the writing. The history in memory changes on the owner's thread only: a
// finished save is applied to it there, in step().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "history/result_history.h"

namespace tarnwick {

class HistorySaver {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HistorySaver(ResultHistory& history);
  // Gives up a save still waiting for the lock (its changes stay in memory) and ends the thread.
  ~HistorySaver();
  HistorySaver(const HistorySaver&) = delete;
  HistorySaver& operator=(const HistorySaver&) = delete;

  // Owner's thread. Asks for the history's changes made so far to be saved: at once, or after
  // the save in progress. Returns the request's number, which settled() is asked about.
  uint64_t save(Clock::time_point now = Clock::now());
  // Owner's thread, often (every frame): applies a finished save to the history, whose runs then
  // show the file, and starts the next one that was asked for.
  void step(Clock::time_point now = Clock::now());

  // Whether a save is in progress or asked for.
  bool busy() const { return asked_ > settled_; }
  // Since when the oldest request not yet settled waits; none when not busy.
  std::optional<Clock::time_point> waiting_since() const;
  // Whether the save that request `number` asked for has ended, written or failed.
  bool settled(uint64_t number) const { return settled_ >= number; }
  // Whether the last save that ended wrote the file.
  bool last_written() const { return last_written_; }

  // Gives up the save in progress (a lock still awaited is not taken) and waits until its
  // thread has let go of the file; the changes stay in the history, unsaved. Later requests
  // start new saves as before.
  void abandon();

 private:
  struct Request {
    uint64_t number = 0;
    Clock::time_point asked;
  };

  void work();
  void start_job();
  // Applies the outcome of the job that has ended.
  void finish_job(HistorySaveResult result);

  ResultHistory& history_;
  // The owner's side.
  uint64_t asked_ = 0;       // requests made
  uint64_t settled_ = 0;     // requests whose changes an ended save covered
  uint64_t job_covers_ = 0;  // the last request the job in progress covers
  bool job_running_ = false;
  bool last_written_ = false;
  std::vector<Request> waiting_;  // requests not yet settled, oldest first
  HistorySaveJob job_;            // the job in progress, as handed over

  // Handed between the two threads.
  Mutex mutex_;
  std::condition_variable wake_;       // a job or the end for the worker
  std::condition_variable job_ended_;  // an outcome for the owner
  std::optional<HistorySaveJob> next_job_ TARNWICK_GUARDED_BY(mutex_);
  std::optional<HistorySaveResult> outcome_ TARNWICK_GUARDED_BY(mutex_);
  bool give_up_ TARNWICK_GUARDED_BY(mutex_) = false;  // the job in progress is abandoned
  bool quit_ TARNWICK_GUARDED_BY(mutex_) = false;     // the worker ends

  std::thread worker_;  // last: started once the rest exists
};

}  // namespace tarnwick
