#include "net/leaderboard_client.h"

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/leaderboard_protocol.h"

namespace tarnwick {
namespace {

// Counts one running worker from its first step to its last, whatever happens in between.
class PendingRequest {
 public:
  explicit PendingRequest(std::atomic<int32_t>& count) : count_(count) { count_.fetch_add(1); }
  ~PendingRequest() { count_.fetch_sub(1); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

 private:
  std::atomic<int32_t>& count_;
};

// A score or run count as a signed 32-bit integer: booleans give 0 and 1, fractions are
// truncated toward zero. Numbers beyond the range saturate at its ends (a plain cast would wrap
// integers and is undefined for floating-point values). Any other JSON type raises the library's
// type error.
int32_t read_count(const nlohmann::json& value) {
  using Limits = std::numeric_limits<int32_t>;
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) return 0;
    if (number <= static_cast<double>(Limits::min())) return Limits::min();
    if (number >= static_cast<double>(Limits::max())) return Limits::max();
    return static_cast<int32_t>(number);
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    return number > static_cast<uint64_t>(Limits::max()) ? Limits::max()
                                                         : static_cast<int32_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if (number < Limits::min()) return Limits::min();
    if (number > Limits::max()) return Limits::max();
    return static_cast<int32_t>(number);
  }
  return value.get<int32_t>();
}

}  // namespace

std::vector<LeaderboardEntry> read_board(nlohmann::json reply) {
  std::vector<LeaderboardEntry> rows;
  // The mutable operator[] is deliberate: a null reply or row becomes an object and a missing
  // member reads as null, so the library's own type errors describe what is wrong.
  for (nlohmann::json& row : reply[protocol::kBoardField]) {
    LeaderboardEntry entry;
    entry.cpu = row[protocol::kRowCpuField].get<std::string>();
    entry.avg_score = read_count(row[protocol::kRowAverageField]);
    entry.runs = read_count(row[protocol::kRowRunsField]);
    rows.push_back(std::move(entry));
  }
  return rows;
}

std::string SubmitOutcome::text() const {
  switch (kind) {
    case Kind::accepted:
      return "Submitted OK (" + std::string(run_type_name(submission.type)) + " " +
             std::to_string(submission.score) + ")";
    case Kind::refused:
      return "Submit error: Server rejected: " + detail;
    case Kind::failed:
      break;
  }
  return "Submit error: " + detail;
}

std::string SubmitStatus::text() const {
  switch (kind) {
    case Kind::none:
      return "";
    case Kind::submitting:
      return "Submitting...";
    case Kind::done:
      break;
  }
  return outcome.text();
}

LeaderboardClient::LeaderboardClient(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

LeaderboardClient::~LeaderboardClient() {
  shutdown();
}

template <typename Body>
void LeaderboardClient::start_worker(Body body) {
  MutexLock lock(workers_mutex_);
  // A finished worker is dropped here, so a long session does not pile up threads.
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished.load(std::memory_order_acquire)) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::jthread([body = std::move(body), finished = &worker.finished] {
      body();
      finished->store(true, std::memory_order_release);
    });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
}

void LeaderboardClient::fetch(RunType type) {
  try {
    start_worker([this, type] { fetch_worker(type); });
  } catch (const std::exception& e) {
    // No thread for the request: reported like a failed fetch.
    set_fetch_error(e.what());
  }
}

void LeaderboardClient::submit(Submission submission) {
  try {
    start_worker([this, submission] { submit_worker(submission); });
  } catch (const std::exception& e) {
    set_submit_status({SubmitStatus::Kind::done,
                       SubmitOutcome{SubmitOutcome::Kind::failed, submission, e.what()}});
  }
}

void LeaderboardClient::shutdown() {
  MutexLock lock(workers_mutex_);
  // The workers never look at the stop request: each ends when its exchanges end, and every
  // exchange is bounded by the transport's time-outs.
  for (Worker& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.request_stop();
  }
  for (Worker& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  workers_.clear();
}

void LeaderboardClient::fetch_worker(RunType type) {
  PendingRequest pending(pending_requests_);
  try {
    store_fetch_reply(type, http_get(endpoint_, protocol::board_path(run_type_name(type))));
  } catch (const std::exception& e) {
    set_fetch_error(e.what());
  } catch (...) {
    set_fetch_error("unknown error");
  }
}

void LeaderboardClient::store_fetch_reply(RunType type, const std::string& body) {
  try {
    store_board(type, read_board(nlohmann::json::parse(body)), true);
  } catch (const std::exception& e) {
    set_fetch_error(e.what());
  } catch (...) {
    set_fetch_error("unknown error");
  }
}

void LeaderboardClient::submit_worker(const Submission& submission) {
  PendingRequest pending(pending_requests_);
  SubmitOutcome outcome{SubmitOutcome::Kind::failed, submission, ""};
  try {
    // Objects keep their keys sorted: cpu_name, score, threads, type.
    const nlohmann::json request = {{protocol::kCpuNameField, submission.cpu_name},
                                    {protocol::kTypeField, run_type_name(submission.type)},
                                    {protocol::kScoreField, submission.score},
                                    {protocol::kThreadsField, submission.threads}};
    set_submit_status({SubmitStatus::Kind::submitting, {}});
    const std::string reply_body = http_post(endpoint_, protocol::kApiPath, request.dump());
    nlohmann::json reply = nlohmann::json::parse(reply_body);
    // get<bool> raises the library's type error when "ok" is there but not a boolean.
    const bool accepted = reply.is_object() && reply.contains(protocol::kOkField) &&
                          reply[protocol::kOkField].get<bool>();
    if (accepted) {
      // The server took the result: show the board it is now part of. A failure here is still
      // reported as a submit error.
      const std::string board_path = protocol::board_path(run_type_name(submission.type));
      store_board(submission.type,
                  read_board(nlohmann::json::parse(http_get(endpoint_, board_path))), false);
      outcome.kind = SubmitOutcome::Kind::accepted;
    } else {
      outcome.kind = SubmitOutcome::Kind::refused;
      outcome.detail = reply_body;
    }
  } catch (const std::exception& e) {
    outcome.detail = e.what();
  } catch (...) {
    outcome.detail = "unknown error";
  }
  set_submit_status({SubmitStatus::Kind::done, std::move(outcome)});
}

void LeaderboardClient::store_board(RunType type, std::vector<LeaderboardEntry> rows,
                                    bool clear_fetch_error) {
  MutexLock lock(state_mutex_);
  (type == RunType::single ? single_entries_ : multi_entries_) = std::move(rows);
  if (clear_fetch_error) fetch_error_.clear();
}

void LeaderboardClient::set_fetch_error(std::string message) {
  MutexLock lock(state_mutex_);
  fetch_error_ = std::move(message);
}

void LeaderboardClient::set_submit_status(SubmitStatus status) {
  MutexLock lock(state_mutex_);
  submit_status_ = std::move(status);
}

std::vector<LeaderboardEntry> LeaderboardClient::board(RunType type) const {
  MutexLock lock(state_mutex_);
  return type == RunType::single ? single_entries_ : multi_entries_;
}

LeaderboardStatus LeaderboardClient::status() const {
  LeaderboardStatus status;
  status.pending_requests = pending_requests_.load();
  MutexLock lock(state_mutex_);
  status.submit = submit_status_;
  status.fetch_error = fetch_error_;
  return status;
}

LeaderboardClient::WorkerCounts LeaderboardClient::worker_counts() {
  MutexLock lock(workers_mutex_);
  WorkerCounts counts;
  for (const Worker& worker : workers_) {
    ++counts.kept;
    if (worker.finished.load(std::memory_order_acquire)) ++counts.ended;
  }
  return counts;
}

SubmitOutcome submit_and_wait(const Endpoint& endpoint, const Submission& submission) {
  LeaderboardClient client(endpoint);
  client.submit(submission);
  client.shutdown();  // joins the one worker
  return client.status().submit.outcome;
}

}  // namespace tarnwick
