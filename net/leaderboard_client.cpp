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

LeaderboardClient::LeaderboardClient(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

LeaderboardClient::~LeaderboardClient() {
  shutdown();
}

template <typename Body>
void LeaderboardClient::start_worker(Body body) {
  std::lock_guard lock(workers_mutex);
  // A finished worker is dropped here, so a long session does not pile up threads.
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->finished.load(std::memory_order_acquire)) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
  Worker& worker = workers.emplace_back();
  try {
    worker.thread = std::jthread([body = std::move(body), finished = &worker.finished] {
      body();
      finished->store(true, std::memory_order_release);
    });
  } catch (...) {
    workers.pop_back();
    throw;
  }
}

void LeaderboardClient::fetch(const std::string& type) {
  try {
    start_worker([this, type] { fetch_worker(type); });
  } catch (const std::exception& e) {
    // No thread for the request: reported like a failed fetch.
    set_fetch_error(e.what());
  }
}

void LeaderboardClient::submit(const std::string& cpu_name, const std::string& type, int32_t score,
                               int32_t threads) {
  try {
    start_worker(
        [this, cpu_name, type, score, threads] { submit_worker(cpu_name, type, score, threads); });
  } catch (const std::exception& e) {
    set_submit_status(std::string("Submit error: ") + e.what());
  }
}

void LeaderboardClient::shutdown() {
  std::lock_guard lock(workers_mutex);
  // The workers never look at the stop request: each ends when its exchanges end, and every
  // exchange is bounded by the transport's time-outs.
  for (Worker& worker : workers) {
    if (worker.thread.joinable()) worker.thread.request_stop();
  }
  for (Worker& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  workers.clear();
}

void LeaderboardClient::fetch_worker(const std::string& type) {
  PendingRequest pending(pending_requests);
  try {
    store_fetch_reply(type, http_get(endpoint_, protocol::board_path(type)));
  } catch (const std::exception& e) {
    set_fetch_error(e.what());
  } catch (...) {
    set_fetch_error("unknown error");
  }
}

void LeaderboardClient::store_fetch_reply(const std::string& type, const std::string& body) {
  try {
    store_board(type, read_board(nlohmann::json::parse(body)));
    set_fetch_error("");
  } catch (const std::exception& e) {
    set_fetch_error(e.what());
  } catch (...) {
    set_fetch_error("unknown error");
  }
}

void LeaderboardClient::submit_worker(const std::string& cpu_name, const std::string& type,
                                      int32_t score, int32_t threads) {
  PendingRequest pending(pending_requests);
  try {
    // Objects keep their keys sorted: cpu_name, score, threads, type.
    const nlohmann::json request = {{protocol::kCpuNameField, cpu_name},
                                    {protocol::kTypeField, type},
                                    {protocol::kScoreField, score},
                                    {protocol::kThreadsField, threads}};
    set_submit_status("Submitting...");
    const std::string reply_body = http_post(endpoint_, protocol::kApiPath, request.dump());
    nlohmann::json reply = nlohmann::json::parse(reply_body);
    // get<bool> raises the library's type error when "ok" is there but not a boolean.
    const bool accepted = reply.is_object() && reply.contains(protocol::kOkField) &&
                          reply[protocol::kOkField].get<bool>();
    if (!accepted) throw std::runtime_error("Server rejected: " + reply_body);
    // The server took the result: show the board it is now part of. A failure here is still
    // reported as a submit error.
    store_board(type,
                read_board(nlohmann::json::parse(http_get(endpoint_, protocol::board_path(type)))));
    set_submit_status("Submitted OK (" + type + " " + std::to_string(score) + ")");
  } catch (const std::exception& e) {
    set_submit_status(std::string("Submit error: ") + e.what());
  } catch (...) {
    set_submit_status("Submit error: unknown error");
  }
}

void LeaderboardClient::store_board(const std::string& type, std::vector<LeaderboardEntry> rows) {
  std::lock_guard lock(data_mutex);
  (is_single_run(type) ? single_entries : multi_entries) = std::move(rows);
}

void LeaderboardClient::set_fetch_error(std::string message) {
  std::lock_guard lock(text_mutex);
  fetch_error = std::move(message);
}

void LeaderboardClient::set_submit_status(std::string status) {
  std::lock_guard lock(text_mutex);
  submit_status = std::move(status);
}

std::vector<LeaderboardEntry> LeaderboardClient::copy_board(const std::string& type) {
  std::lock_guard lock(data_mutex);
  return is_single_run(type) ? single_entries : multi_entries;
}

std::string LeaderboardClient::copy_fetch_error() {
  std::lock_guard lock(text_mutex);
  return fetch_error;
}

std::string LeaderboardClient::copy_submit_status() {
  std::lock_guard lock(text_mutex);
  return submit_status;
}

std::string submit_and_wait(const Endpoint& endpoint, const std::string& cpu_name,
                            const std::string& type, int32_t score, int32_t threads) {
  LeaderboardClient client(endpoint);
  client.submit(cpu_name, type, score, threads);
  client.shutdown();  // joins the one worker
  return client.copy_submit_status();
}

}  // namespace tarnwick
