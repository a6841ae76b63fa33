// The leaderboard's HTTP interface, apart from the wire: one request in, one reply out.
//   GET  /api.php?type=single|multi  the board of that type
//   POST /api.php                    one result as a JSON object
//   GET  /?type=single|multi&cpu=…   the boards as a web page (server/board_page.h)
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/client_address.h"
#include "server/rate_limiter.h"
#include "server/result_store.h"

namespace tarnwick::server {

// The reason given for any path the server does not serve.
constexpr const char* kNoSuchPage = "no such page: the boards are at / and /api.php";

struct ApiSettings {
  int64_t board_rows = 100;           // most rows one board reply holds
  int64_t submissions_per_hour = 60;  // per client (address_key()); 0: no limit
  // Highest score per thread of a submission (kScorePerThreadCeiling); 0: none
  int64_t score_per_thread = kScorePerThreadCeiling;
  // Page searches one client may make at once, then each second; a burst of 0: no limit.
  double search_burst = 30;
  double searches_per_second = 2;
  // How long an unsearched board (API or page) is served from memory at most, in milliseconds.
  // A write through this server ends it at once; this bounds how long a write by another process
  // (another server on the same PostgreSQL, the remove command) takes to show.
  int64_t board_cache_ms = 5000;
  // The hash stored with each result from the client's key (ApiRequest::client_address), and
  // with it the hash of the client's network_key(): AddressHasher::hash() in the server; none
  // stores results without an address hash and with the network in the clear (tests).
  std::function<std::string(std::string_view)> address_hash = {};
  // Clients' worth of the submission and search limits that one IPv6 /56 and /48 may use.
  PrefixShares prefix_shares = {};
};

struct ApiRequest {
  std::string method;                        // "GET", "POST", ...
  std::string path;                          // decoded path without the query
  std::optional<std::string> type;           // the query's "type" value, when there is one
  std::string query;                         // the query text after "?", still percent-encoded
  std::optional<std::string> if_none_match;  // the "If-None-Match" header, when sent
  std::optional<std::string> content_type;   // the "Content-Type" header, when sent
  std::string body;
  // The key every per-address limit counts this request against: address_key() of the client's
  // address (server/client_address.h).
  std::string client_address;
};

struct ApiReply {
  int status = 200;
  std::string body;         // JSON, or the page
  int64_t retry_after = 0;  // seconds, sent as "Retry-After" when not 0
  std::string allow;        // methods, sent as "Allow" when not empty
  std::string log_note;     // for the server's log only, never sent
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // further headers, in this order
};

// Replies built from the unsearched boards, kept until the store's next write (or their age
// limit), so that asking again costs no query. Thread-safe.
class ReplyCache {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    ApiReply reply;   // as built, before any conditional request is applied
    std::string tag;  // the body's entity tag
  };

  explicit ReplyCache(Clock::duration max_age) : max_age_(max_age) {}

  // The entry under `key` while the store is still at `generation` and the entry is younger
  // than the age limit; nothing otherwise.
  std::shared_ptr<const Entry> find(const std::string& key, uint64_t generation,
                                    Clock::time_point now = Clock::now());
  // Keeps `entry` under `key`, built from reads that started at `started` with the store at
  // `generation`.
  void keep(const std::string& key, uint64_t generation, Clock::time_point started,
            std::shared_ptr<const Entry> entry);

 private:
  struct Slot {
    uint64_t generation = 0;
    Clock::time_point started;
    std::shared_ptr<const Entry> entry;
  };
  const Clock::duration max_age_;
  std::mutex mutex_;
  std::map<std::string, Slot> slots_;
};

class LeaderboardApi {
 public:
  LeaderboardApi(ResultStore& store, ApiSettings settings);

  // Answers any request, reading or writing the store when it must: reply_without_store(), else
  // reply_with_store().
  ApiReply handle(const ApiRequest& request);
  // The reply to a request that needs no database: the page's files, unknown paths, wrong
  // methods, malformed addresses, short or too many searches, and the unsearched boards while
  // they are cached (304 included). Nothing when the request must use the store. A search
  // counts against its address's limit here.
  std::optional<ApiReply> reply_without_store(const ApiRequest& request);
  // The reply to a request that reply_without_store() left to the store.
  ApiReply reply_with_store(const ApiRequest& request);
  // 503 with `reason` and "Retry-After", in the form the request's path answers in (the page or
  // JSON), for a request the server will not take to the database.
  ApiReply unavailable_reply(const ApiRequest& request, const std::string& reason) const;

 private:
  ApiReply get_board(const ApiRequest& request);
  ApiReply submit(const ApiRequest& request);
  // The cached reply for an unsearched board, 304 when the client holds it; nothing when the
  // request is not for one or it is not cached.
  std::optional<ApiReply> cached_board(const ApiRequest& request);
  // Reads and renders an unsearched board into the cache; the reply for `request`.
  ApiReply fill_board(const ApiRequest& request, const std::string& key);

  ResultStore& store_;
  const ApiSettings settings_;
  RateLimiter limiter_;
  RateLimiter search_limiter_;
  ReplyCache cache_;
};

// Whether a "Content-Type" value names JSON: "application/json" in any case, with or without
// parameters such as "charset".
bool is_json_media_type(std::string_view content_type);

// A reply body {"ok":false,"error":reason}.
std::string error_body(const std::string& reason);

// The reasons given when a store call fails while the database answers.
constexpr const char* kBoardUnreadable = "the board cannot be read right now";
constexpr const char* kResultNotStored = "the result could not be stored; please submit it again";

// The reply to a request whose store call threw `failure`: 503 with "Retry-After" while the
// database is unavailable (StoreUnavailable), else 500 with `reason`. The exception's text goes
// to the log only. `render` writes the body from the reason sent: JSON for the API, a page for
// the web page.
ApiReply store_failure_reply(const std::exception& failure, const std::string& reason,
                             std::string (*render)(const std::string&) = error_body);

}  // namespace tarnwick::server
