// The boards as a web page: "GET /" shows one board (single or multi, with a link to the other)
// rendered from the same store reads as the API, searchable over the whole board, and readable
// without JavaScript. The page's stylesheet and script are served beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/run_type.h"
#include "server/leaderboard_api.h"
#include "server/result_store.h"

namespace tarnwick::server {

// What the page's address asks for: "/?type=multi&cpu=ryzen".
struct PageQuery {
  std::string type = kSingleRun;  // the board shown
  std::string cpu;  // part of a processor name to look for; empty: the top of the board

  bool operator==(const PageQuery&) const = default;
};

// The fewest characters (code points) a search may have.
inline constexpr size_t kMinSearchLength = 3;

// Why an address cannot be shown, in a sentence for the person who followed it.
struct PageQueryError {
  std::string reason;
};

// Reads the query text after "?" (percent-encoded, "+" for a space, as a form sends it). A
// missing or empty type is "single"; the search text loses surrounding spaces. Unknown keys are
// ignored and the first of a repeated key counts.
std::variant<PageQuery, PageQueryError> parse_page_query(std::string_view query);

// `text` safe inside HTML text and quoted attribute values: & < > " ' become entities, and bytes
// that are not UTF-8 become U+FFFD.
std::string escape_html(std::string_view text);

// What the page shows: the rows of one board, top first, each with its place on the whole board.
struct PageBoard {
  std::vector<RankedRow> rows;  // at most the row limit
  bool more = false;            // the board (or the search) has rows beyond these
};

// The whole page for `query` and its rows.
std::string render_board_page(const PageQuery& query, const PageBoard& board);

// A page that says what went wrong, with a way back to the board.
std::string render_error_page(const std::string& reason);

// Reads the board the page shows: the rows the API gives for the type, or the search's rows.
PageBoard read_page_board(ResultStore& store, const PageQuery& query, int64_t row_limit);

// A strong entity tag for a reply body (quoted, as sent in "ETag").
std::string entity_tag(std::string_view body);

// True when an "If-None-Match" value names `tag` (or is "*"); weak tags compare as equal.
bool entity_tag_matches(std::string_view if_none_match, std::string_view tag);

// True for the paths of the page and its files: "/", "/board.css" and "/board.js".
bool is_page_path(std::string_view path);

// The replies of the page and its files for GET and HEAD requests to "/", "/board.css" and
// "/board.js"; nothing for any other path.
std::optional<ApiReply> page_reply(ResultStore& store, int64_t row_limit,
                                   const ApiRequest& request);

// The part of page_reply() that needs no store: the files, wrong methods, addresses that cannot
// be shown and searches shorter than kMinSearchLength. Nothing when the board must be read
// (board_page_reply then).
std::optional<ApiReply> page_reply_without_store(const ApiRequest& request);
ApiReply board_page_reply(ResultStore& store, int64_t row_limit, const ApiRequest& request);

// The page of `query` read from the store, without an entity tag: 200, or the error page when
// the store fails.
ApiReply read_board_page(ResultStore& store, int64_t row_limit, const PageQuery& query);
// `page` (from read_board_page) with entity tag `tag` and the page's caching headers; 304 without
// a body when the request's "If-None-Match" names the tag. A reply that is not 200 is unchanged.
ApiReply conditional_page_reply(ApiReply page, const std::string& tag, const ApiRequest& request);

// A page that says what went wrong, as a reply with `status`.
ApiReply page_error_reply(int status, const std::string& reason);

}  // namespace tarnwick::server
