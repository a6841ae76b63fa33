// The local copy of the two online leaderboards ("single" and "multi"), refreshed and fed with
// results by short-lived worker threads, one per request. Readers copy the boards and the status
// under the client's one lock and never wait for the network; only shutdown() waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/run_type.h"
#include "net/http_transport.h"

namespace tarnwick {

// One row of a board.
struct LeaderboardEntry {
  std::string cpu;        // processor name as the server stores it
  int32_t avg_score = 0;  // the server's average score for that processor
  int32_t runs = 0;       // number of results behind the average

  bool operator==(const LeaderboardEntry&) const = default;
};

// Reads the rows of a board from a parsed server reply: its member "leaderboard" (null or
// missing: no rows; array: its elements; object: its member values), each row's "cpu",
// "avg_score" and "runs". Throws the JSON library's own errors for anything of the wrong type;
// nothing partial is returned.
std::vector<LeaderboardEntry> read_board(nlohmann::json reply);

// One result as the leaderboard takes it.
struct Submission {
  std::string cpu_name;  // this machine's processor name
  RunType type = RunType::single;
  int32_t score = 0;
  int32_t threads = 0;
  bool operator==(const Submission&) const = default;
};

// How a submission ended.
struct SubmitOutcome {
  enum class Kind {
    accepted,  // the server took it (and its board was read again)
    refused,   // the server answered without "ok" true; `detail` is its reply, byte for byte
    failed,    // no answer, an unreadable one, or the board could not be read after it; `detail`
               // is the error's message
  };
  Kind kind = Kind::failed;
  Submission submission;
  std::string detail;

  bool accepted() const { return kind == Kind::accepted; }
  // "Submitted OK (<type> <score>)", "Submit error: Server rejected: <reply>" or
  // "Submit error: <message>".
  std::string text() const;
};

// The latest submission: none yet, one under way, or how the last one ended.
struct SubmitStatus {
  enum class Kind { none, submitting, done };
  Kind kind = Kind::none;
  SubmitOutcome outcome;  // when done

  // "", "Submitting..." or the outcome's text.
  std::string text() const;
  // Whether it ended in an error (refused or failed).
  bool is_error() const { return kind == Kind::done && !outcome.accepted(); }
};

// What the client shows besides its boards, read in one go.
struct LeaderboardStatus {
  int32_t pending_requests = 0;  // fetch and submit workers now running
  SubmitStatus submit;
  std::string fetch_error;  // message of the latest failed fetch; emptied by a good one
};

class LeaderboardClient {
 public:
  explicit LeaderboardClient(Endpoint endpoint);
  ~LeaderboardClient();
  LeaderboardClient(const LeaderboardClient&) = delete;
  LeaderboardClient& operator=(const LeaderboardClient&) = delete;

  // Starts a worker that fetches the board of `type`.
  void fetch(RunType type);
  // Starts a worker that posts one result, then reads the board of its type again.
  void submit(Submission submission);
  // Waits for every worker to finish and forgets them. The client stays usable.
  void shutdown();

  // What a fetch does with a reply body once the exchange succeeded: parse it, read the board,
  // store it and empty the fetch error; on any error set the fetch error and keep the board.
  void store_fetch_reply(RunType type, const std::string& body);

  // Copies for readers on any thread, each taken under the client's lock.
  std::vector<LeaderboardEntry> board(RunType type) const;
  LeaderboardStatus status() const;
  int32_t pending_requests() const { return pending_requests_.load(); }

  // The worker threads kept: started and not yet joined, and of those the ones that have ended
  // (joined when the next request starts, or by shutdown()).
  struct WorkerCounts {
    size_t kept = 0;
    size_t ended = 0;
  };
  WorkerCounts worker_counts();

 private:
  struct Worker {
    std::atomic<bool> finished{false};  // set as the worker's very last step
    std::jthread thread;
  };

  void fetch_worker(RunType type);
  void submit_worker(const Submission& submission);
  void store_board(RunType type, std::vector<LeaderboardEntry> rows, bool clear_fetch_error);
  void set_fetch_error(std::string message);
  void set_submit_status(SubmitStatus status);
  // Joins and drops finished workers, then starts `body` on a new one.
  template <typename Body>
  void start_worker(Body body);

  const Endpoint endpoint_;

  mutable Mutex state_mutex_;
  std::vector<LeaderboardEntry> single_entries_ TARNWICK_GUARDED_BY(state_mutex_);
  std::vector<LeaderboardEntry> multi_entries_ TARNWICK_GUARDED_BY(state_mutex_);
  std::string fetch_error_ TARNWICK_GUARDED_BY(state_mutex_);
  SubmitStatus submit_status_ TARNWICK_GUARDED_BY(state_mutex_);
  std::atomic<int32_t> pending_requests_{0};

  Mutex workers_mutex_;
  // Started and not yet joined; a list keeps each flag in place.
  std::list<Worker> workers_ TARNWICK_GUARDED_BY(workers_mutex_);
};

// Submits one result and waits until its worker is done (the exchange is bounded by the
// transport's time-outs).
SubmitOutcome submit_and_wait(const Endpoint& endpoint, const Submission& submission);

}  // namespace tarnwick
