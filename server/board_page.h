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

// The replies of the page and its files for GET and HEAD requests to "/", "/board.css" and
// "/board.js"; nothing for any other path.
std::optional<ApiReply> page_reply(ResultStore& store, int64_t row_limit,
                                   const ApiRequest& request);

}  // namespace tarnwick::server
