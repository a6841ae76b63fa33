#include "server/leaderboard_api.h"

#include <algorithm>
#include <cctype>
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

// The path of the web page (its files have paths of their own).
constexpr const char* kBoardPagePath = "/";

// The cache key of a request for an unsearched board, of the API or the page; nothing for any
// other request.
std::optional<std::string> board_key(const ApiRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  if (request.path == protocol::kApiPath) {
    if (!request.type || !is_run_type(*request.type)) return std::nullopt;
    return "api " + *request.type;
  }
  if (request.path == kBoardPagePath) {
    const auto parsed = parse_page_query(request.query);
    const auto* query = std::get_if<PageQuery>(&parsed);
    if (query == nullptr || !query->cpu.empty()) return std::nullopt;
    return "page " + query->type;
  }
  return std::nullopt;
}

// The reply for `request` from a cached entry: the page answers a conditional request.
ApiReply reply_from(const ReplyCache::Entry& entry, const ApiRequest& request) {
  if (request.path == kBoardPagePath) {
    return conditional_page_reply(entry.reply, entry.tag, request);
  }
  return entry.reply;
}

}  // namespace

std::shared_ptr<const ReplyCache::Entry> ReplyCache::find(const std::string& key,
                                                          uint64_t generation,
                                                          Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = slots_.find(key);
  if (it == slots_.end()) return nullptr;
  const Slot& slot = it->second;
  if (slot.generation != generation || now - slot.started > max_age_) return nullptr;
  return slot.entry;
}

void ReplyCache::keep(const std::string& key, uint64_t generation, Clock::time_point started,
                      std::shared_ptr<const Entry> entry) {
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[key];
  // A read that began before the one kept already does not replace it.
  if (slot.entry &&
      (slot.generation > generation || (slot.generation == generation && slot.started > started))) {
    return;
  }
  slot = Slot{generation, started, std::move(entry)};
}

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

bool is_json_media_type(std::string_view content_type) {
  const std::string type = trim(std::string(content_type.substr(0, content_type.find(';'))));
  static constexpr std::string_view kJson = "application/json";
  return type.size() == kJson.size() &&
         std::equal(type.begin(), type.end(), kJson.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

LeaderboardApi::LeaderboardApi(ResultStore& store, ApiSettings settings)
    : store_(store),
      settings_(settings),
      limiter_(settings.submissions_per_hour),
      search_limiter_(settings.search_burst, settings.searches_per_second),
      cache_(std::chrono::milliseconds(settings.board_cache_ms)) {}

ApiReply LeaderboardApi::handle(const ApiRequest& request) {
  if (auto reply = reply_without_store(request)) return std::move(*reply);
  return reply_with_store(request);
}

ApiReply LeaderboardApi::reply_with_store(const ApiRequest& request) {
  if (const auto key = board_key(request)) {
    // Another request may have filled the cache while this one waited for a worker.
    if (auto reply = cached_board(request)) return std::move(*reply);
    return fill_board(request, *key);
  }
  if (is_page_path(request.path)) return board_page_reply(store_, settings_.board_rows, request);
  if (request.method == "POST") return submit(request);
  return get_board(request);
}

std::optional<ApiReply> LeaderboardApi::cached_board(const ApiRequest& request) {
  const auto key = board_key(request);
  if (!key) return std::nullopt;
  const auto entry = cache_.find(*key, store_.generation());
  if (!entry) return std::nullopt;
  return reply_from(*entry, request);
}

ApiReply LeaderboardApi::fill_board(const ApiRequest& request, const std::string& key) {
  // The generation is taken before the reads: a write that lands meanwhile makes the entry old
  // at once rather than hiding behind it.
  const uint64_t generation = store_.generation();
  const auto started = ReplyCache::Clock::now();
  auto entry = std::make_shared<ReplyCache::Entry>();
  if (request.path == kBoardPagePath) {
    const PageQuery query = std::get<PageQuery>(parse_page_query(request.query));
    entry->reply = read_board_page(store_, settings_.board_rows, query);
  } else {
    entry->reply = get_board(request);
  }
  if (entry->reply.status != 200) return std::move(entry->reply);
  entry->tag = entity_tag(entry->reply.body);
  cache_.keep(key, generation, started, entry);
  return reply_from(*entry, request);
}

std::optional<ApiReply> LeaderboardApi::reply_without_store(const ApiRequest& request) {
  if (auto reply = cached_board(request)) return reply;
  if (is_page_path(request.path)) {
    if (auto reply = page_reply_without_store(request)) return reply;
    // An unsearched board not cached yet goes to the store; what is left is a search, which
    // counts against its address.
    if (request.path != kBoardPagePath || board_key(request)) return std::nullopt;
    const int64_t wait =
        search_limiter_.take(budget_keys(request.client_address, settings_.prefix_shares));
    if (wait == 0) return std::nullopt;
    ApiReply reply = page_error_reply(
        429, "too many searches from this address; try again in " + std::to_string(wait) + " s");
    reply.retry_after = wait;
    return reply;
  }
  if (request.path != protocol::kApiPath) return error_reply(404, kNoSuchPage);
  if (request.method == "GET" || request.method == "HEAD") {
    if (!request.type || !is_run_type(*request.type)) {
      return error_reply(400, "type must be \"single\" or \"multi\"");
    }
    return std::nullopt;
  }
  if (request.method == "POST") {
    // A browser sends a form or "text/plain" from any web page without asking the server first;
    // only a JSON body needs the server's consent, which it never gives to other sites. So a
    // page cannot make its visitors submit.
    if (!request.content_type || !is_json_media_type(*request.content_type)) {
      return error_reply(415, "the body must be sent as application/json");
    }
    return std::nullopt;
  }
  ApiReply reply = error_reply(405, "/api.php answers GET and POST only");
  reply.allow = "GET, HEAD, POST";
  return reply;
}

ApiReply LeaderboardApi::unavailable_reply(const ApiRequest& request,
                                           const std::string& reason) const {
  ApiReply reply =
      is_page_path(request.path) ? page_error_reply(503, reason) : error_reply(503, reason);
  reply.retry_after = 5;
  return reply;
}

ApiReply LeaderboardApi::get_board(const ApiRequest& request) {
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
  const std::vector<BudgetKey> keys = budget_keys(request.client_address, settings_.prefix_shares);
  try {
    wait = store_.keeps_rate_limit() && settings_.submissions_per_hour > 0
               ? store_.take_rate_limit(keys, settings_.submissions_per_hour)
               : limiter_.take(keys);
  } catch (const std::exception& e) {
    return store_failure_reply(e, kResultNotStored);
  }
  if (wait > 0) {
    ApiReply reply = error_reply(
        429, "too many submissions from this address; try again in " + std::to_string(wait) + " s");
    reply.retry_after = wait;
    return reply;
  }
  SubmissionResult result = parse_submission(request.body);
  if (const auto* malformed = std::get_if<MalformedBody>(&result)) {
    return error_reply(400, malformed->message);
  }
  if (const auto* rejection = std::get_if<Rejection>(&result)) {
    return error_reply(200, rejection->reason);
  }
  if (auto implausible =
          implausible_score(std::get<Submission>(result), settings_.score_per_thread)) {
    return error_reply(200, *implausible);
  }
  try {
    Submission& submission = std::get<Submission>(result);
    submission.network = network_key(request.client_address);
    if (settings_.address_hash) {
      submission.address_hash = settings_.address_hash(request.client_address);
      submission.network = settings_.address_hash(submission.network);
    }
    store_.add(submission);
  } catch (const std::exception& e) {
    return store_failure_reply(e, kResultNotStored);
  }
  return json_reply(200, nlohmann::json{{protocol::kOkField, true}}.dump());
}

}  // namespace tarnwick::server
