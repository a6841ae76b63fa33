// The local copy of the two online leaderboards ("single" and "multi"), refreshed and fed with
// results by short-lived worker threads, one per request. The UI reads the boards and texts under
// the locks below and never waits for the network except in shutdown().
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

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

class LeaderboardClient {
 public:
  explicit LeaderboardClient(Endpoint endpoint);
  ~LeaderboardClient();
  LeaderboardClient(const LeaderboardClient&) = delete;
  LeaderboardClient& operator=(const LeaderboardClient&) = delete;

  // Starts a worker that fetches the board of `type` ("single"; anything else is "multi").
  void fetch(const std::string& type);
  // Starts a worker that posts one result, then refreshes the board of `type`.
  void submit(const std::string& cpu_name, const std::string& type, int32_t score, int32_t threads);
  // Waits for every worker to finish and forgets them. The client stays usable.
  void shutdown();

  // What a fetch does with a reply body once the exchange succeeded: parse it, read the board,
  // store it and empty fetch_error; on any error set fetch_error and keep the board.
  void store_fetch_reply(const std::string& type, const std::string& body);

  // Copies for readers on other threads, each taken under its lock.
  std::vector<LeaderboardEntry> copy_board(const std::string& type);
  std::string copy_fetch_error();
  std::string copy_submit_status();

  std::mutex data_mutex;
  std::vector<LeaderboardEntry> single_entries;  // the "single" board, in the server's order
  std::vector<LeaderboardEntry> multi_entries;   // the "multi" board, in the server's order
  std::atomic<int32_t> pending_requests{0};      // fetch and submit workers now running
  std::string fetch_error;    // message of the latest failed fetch; emptied by a good one
  std::string submit_status;  // state of the latest submission; empty until the first
  std::mutex text_mutex;

  struct Worker {
    std::atomic<bool> finished{false};  // set as the worker's very last step
    std::jthread thread;
  };
  std::list<Worker> workers;  // started and not yet joined; a list keeps each flag in place
  std::mutex workers_mutex;

 private:
  void fetch_worker(const std::string& type);
  void submit_worker(const std::string& cpu_name, const std::string& type, int32_t score,
                     int32_t threads);
  void store_board(const std::string& type, std::vector<LeaderboardEntry> rows);
  void set_fetch_error(std::string message);
  void set_submit_status(std::string status);
  // Joins and drops finished workers, then starts `body` on a new one. Needs workers_mutex.
  template <typename Body>
  void start_worker(Body body);

  const Endpoint endpoint_;
};

// Submits one result and waits until its worker is done (the exchange is bounded by the
// transport's time-outs). Returns the submission's final status text: "Submitted OK (...)" or
// "Submit error: ...".
std::string submit_and_wait(const Endpoint& endpoint, const std::string& cpu_name,
                            const std::string& type, int32_t score, int32_t threads);

}  // namespace tarnwick
