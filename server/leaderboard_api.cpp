#include "server/leaderboard_api.h"

#include <nlohmann/json.hpp>
#include <variant>

#include "common/leaderboard_protocol.h"
#include "server/board_page.h"

namespace tarnwick::server {
namespace {

ApiReply json_reply(int status, std::string body) {
  ApiReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

ApiReply error_reply(int status, const std::string& reason) {
  return json_reply(status, error_body(reason));
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string error_body(const std::string& reason) {
  nlohmann::ordered_json body = {{protocol::kOkField, false}, {protocol::kErrorField, reason}};
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ApiReply store_failure_reply(const std::exception& failure, const std::string& reason,
                             std::string (*render)(const std::string&)) {
  ApiReply reply;
  if (dynamic_cast<const StoreUnavailable*>(&failure) != nullptr) {
    // The database is down or restarting: the client may try again shortly.
    reply.status = 503;
    reply.body = render("the leaderboard database is unavailable; please try again later");
    reply.retry_after = 5;
  } else {
    reply.status = 500;
    reply.body = render(reason);
  }
  reply.log_note = failure.what();
  return reply;
}

std::string client_address(const std::string& peer, const std::string& forwarded_for,
                           bool behind_proxy) {
  if (!behind_proxy) return peer;
  const size_t comma = forwarded_for.rfind(',');
  const std::string last =
      trim(comma == std::string::npos ? forwarded_for : forwarded_for.substr(comma + 1));
  return last.empty() ? peer : last;
}

LeaderboardApi::LeaderboardApi(ResultStore& store, ApiSettings settings)
    : store_(store), settings_(settings), limiter_(settings.submissions_per_hour) {}

ApiReply LeaderboardApi::handle(const ApiRequest& request) {
  if (auto page = page_reply(store_, settings_.board_rows, request)) return std::move(*page);
  if (request.path != protocol::kApiPath) return error_reply(404, kNoSuchPage);
  if (request.method == "GET" || request.method == "HEAD") return get_board(request);
  if (request.method == "POST") return submit(request);
  ApiReply reply = error_reply(405, "/api.php answers GET and POST only");
  reply.allow = "GET, HEAD, POST";
  return reply;
}

ApiReply LeaderboardApi::get_board(const ApiRequest& request) {
  if (!request.type || !is_run_type(*request.type)) {
    return error_reply(400, "type must be \"single\" or \"multi\"");
  }
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  try {
    for (const BoardRow& row : store_.board(*request.type, settings_.board_rows)) {
      rows.push_back({{protocol::kRowCpuField, row.cpu},
                      {protocol::kRowAverageField, row.avg_score},
                      {protocol::kRowRunsField, row.runs}});
    }
  } catch (const std::exception& e) {
    return store_failure_reply(e, kBoardUnreadable);
  }
  nlohmann::ordered_json body = {{protocol::kBoardField, std::move(rows)}};
  // Names were checked as UTF-8 when they came in; anything else in the file is replaced.
  return json_reply(200, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ApiReply LeaderboardApi::submit(const ApiRequest& request) {
  // Every attempt counts, accepted or not, so that a client cannot probe without limit.
  int64_t wait = 0;
  try {
    wait = store_.keeps_rate_limit() && settings_.submissions_per_hour > 0
               ? store_.take_rate_limit(request.client_address, settings_.submissions_per_hour)
               : limiter_.take(request.client_address);
  } catch (const std::exception& e) {
    return store_failure_reply(e, kResultNotStored);
  }
  if (wait > 0) {
    ApiReply reply = error_reply(
        429, "too many submissions from this address; try again in " + std::to_string(wait) + " s");
    reply.retry_after = wait;
    return reply;
  }
  const SubmissionResult result = parse_submission(request.body);
  if (const auto* malformed = std::get_if<MalformedBody>(&result)) {
    return error_reply(400, malformed->message);
  }
  if (const auto* rejection = std::get_if<Rejection>(&result)) {
    return error_reply(200, rejection->reason);
  }
  try {
    store_.add(std::get<Submission>(result));
  } catch (const std::exception& e) {
    return store_failure_reply(e, kResultNotStored);
  }
  return json_reply(200, nlohmann::json{{protocol::kOkField, true}}.dump());
}

}  // namespace tarnwick::server
