/*
 * Serves the leaderboard page, its stylesheet and its script, building the HTML as one string.
 * page_reply works in two stages: page_reply_without_store settles what needs no stored results
 * (the files, a wrong method, a bad query), then board_page_reply reads the rows, renders them and
 * answers 200 or 304. HTML replies pass through as_page before the entity tag is added, because
 * as_page replaces the header list. Query text and processor names go through escape_html before
 * they enter the markup. Between requests only the two file addresses in open_page are kept.
 */
#include "server/board_page.h"

#include <cstdio>

#include "server/page_files.h"
#include "server/submission.h"
#include "server/url.h"

namespace tarnwick::server {
namespace {

constexpr std::string_view kPagePath = "/";
constexpr std::string_view kStylesheetPath = "/board.css";
constexpr std::string_view kScriptPath = "/board.js";

// Everything the page loads comes from this server; inline scripts and styles are refused, so
// markup that slipped into a name could not run even if it were not escaped.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
// The board changes with every submission: browsers and proxies may keep it a few seconds, then
// ask again with the entity tag and get 304 while nothing changed.
constexpr const char* kPageCacheControl = "public, max-age=10";
// The files change only with the program, and the page's links to them with their content.
constexpr const char* kFileCacheControl = "public, max-age=86400";

struct Board {
  std::string_view type;
  const char* title;  // the window's tab label
  const char* words;  // in a sentence
};
// board_of() picks from this table by position, so single must stay first and multi second; the
// page's links to the boards follow the same order.
constexpr Board kBoards[] = {
    {kSingleRun, "Single-Core", "single-core"},
    {kMultiRun, "Multi-Core", "multi-core"},
};

const Board& board_of(std::string_view type) {
  return is_multi_run(type) ? kBoards[1] : kBoards[0];
}

// Strips plain spaces only. Text made of nothing else becomes empty, which parse_page_query passes
// on as no search at all.
std::string trim_spaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Returns the reason for a refusal, or nothing when the text is acceptable. The length is measured
// in bytes, unlike the minimum length of a search, which is counted in characters.
std::optional<std::string> search_text_problem(std::string_view text) {
  if (text.size() > protocol::kMaxCpuNameBytes) {
    return "the search text must be at most " + std::to_string(protocol::kMaxCpuNameBytes) +
           " bytes long";
  }
  char32_t code_point = 0;
  for (size_t i = 0; i < text.size();) {
    if (!next_code_point(text, i, code_point) || is_control(code_point)) {
      return "the search text must be UTF-8 without control characters";
    }
  }
  return {};
}

size_t code_points(std::string_view text) {
  size_t count = 0;
  char32_t code_point = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    if (!next_code_point(text, i, code_point)) ++i;
  }
  return count;
}

// Commas go in from the right, so an insertion never shifts a position still to come: 1234567
// becomes 1234,567 and then 1,234,567. The sign is set aside first, or -123456 would count it as a
// digit and become -,123,456.
std::string with_thousands(int64_t number) {
  std::string digits = std::to_string(number < 0 ? -number : number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return number < 0 ? "-" + digits : digits;
}

// The result is an address, not yet markup: its & must still pass through escape_html before it
// goes into an attribute.
std::string page_address(std::string_view type, std::string_view cpu) {
  std::string address = "/?type=" + std::string(type);
  if (!cpu.empty()) address += "&cpu=" + encode_query_value(cpu);
  return address;
}

// The head of every page, down to the opening of <body>.
void open_page(std::string& html, const std::string& title, std::string_view body_class) {
  // `title` is escaped here but `body_class` is inserted as it is, so callers must pass a fixed
  // name such as a board type, never text from a request.
  html +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  html += escape_html(title);
  // The files' addresses change with their content, so a cached old copy is never used.
  static const std::string stylesheet =
      std::string(kStylesheetPath) + "?v=" + entity_tag(kBoardStylesheet).substr(1, 16);
  // The tag begins with a quotation mark, so substr(1, 16) takes exactly its 16 hexadecimal
  // digits. Being static, both addresses are worked out on the first page and reused.
  static const std::string script =
      std::string(kScriptPath) + "?v=" + entity_tag(kBoardScript).substr(1, 16);
  html += "</title>\n<link rel=\"stylesheet\" href=\"" + stylesheet + "\">\n<script src=\"" +
          script + "\" defer></script>\n</head>\n<body class=\"";
  html += body_class;
  html +=
      "\">\n<h1><span class=\"name\">TARNWICK</span> <span class=\"word\">BENCHMARK</span> "
      "<span class=\"rest\">leaderboard</span></h1>\n";
}

void close_page(std::string& html) {
  html +=
      "<footer>The same boards as the benchmark's Leaderboard tab and "
      "<a href=\"/api.php?type=single\">/api.php</a>: the mean score of every processor name, "
      "truncated, with the number of runs behind it.</footer>\n</body>\n</html>\n";
}

// `reply` sent as a page: its type and the headers that keep the page to this server's files.
ApiReply as_page(ApiReply reply) {
  reply.content_type = "text/html; charset=utf-8";
  // This assignment drops headers set earlier, so anything further, such as ETag and
  // Cache-Control, has to be appended afterwards.
  reply.headers = {{"Content-Security-Policy", kContentSecurityPolicy},
                   {"X-Content-Type-Options", "nosniff"}};
  return reply;
}

ApiReply html_reply(int status, std::string body) {
  ApiReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return as_page(std::move(reply));
}

// A 200 reply with entity tag `tag` and caching, or 304 without a body when the client already
// holds the same bytes.
ApiReply with_entity_tag(ApiReply reply, const std::string& tag, const ApiRequest& request,
                         const char* cache_control) {
  // Both headers are added before the comparison, so a 304 carries them too and the client can
  // renew its stored copy.
  reply.headers.emplace_back("ETag", tag);
  reply.headers.emplace_back("Cache-Control", cache_control);
  if (request.if_none_match && entity_tag_matches(*request.if_none_match, tag)) {
    reply.status = 304;
    reply.body.clear();
  }
  return reply;
}

ApiReply cacheable(ApiReply reply, const ApiRequest& request, const char* cache_control) {
  // Taken before the reply is moved from, and from the full body, which a 304 then clears.
  const std::string tag = entity_tag(reply.body);
  return with_entity_tag(std::move(reply), tag, request, cache_control);
}

ApiReply file_reply(std::string_view body, const char* content_type, const ApiRequest& request) {
  ApiReply reply;
  reply.body = std::string(body);
  reply.content_type = content_type;
  reply.headers = {{"X-Content-Type-Options", "nosniff"}};
  return cacheable(std::move(reply), request, kFileCacheControl);
}

}  // namespace

std::variant<PageQuery, PageQueryError> parse_page_query(std::string_view query) {
  std::optional<std::string> type;
  std::optional<std::string> cpu;
  for_each_query_pair(query, [&](const std::string& key, const std::string& value) {
    // The first of a repeated key wins, even when it is empty: "type=single&type=multi" shows the
    // single board, and "type=&type=multi" the default one.
    if (key == "type" && !type) type = value;
    if (key == "cpu" && !cpu) cpu = value;
  });
  PageQuery result;
  if (type && !type->empty()) {
    if (!is_run_type(*type))
      return PageQueryError{"the board type must be \"single\" or \"multi\""};
    result.type = *type;
  }
  if (cpu) {
    // Trimmed before it is checked, so surrounding spaces do not count towards the length limit,
    // and the page shows the trimmed text in its search field.
    result.cpu = trim_spaces(*cpu);
    if (const auto problem = search_text_problem(result.cpu)) return PageQueryError{*problem};
  }
  return result;
}

// Makes text fit for element content and for quoted attributes alike, which is why both kinds of
// quotation mark are replaced. Every & is replaced as well, so text that has already been escaped
// would be escaped twice.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    char32_t code_point = 0;
    // A byte that does not start a valid character becomes U+FFFD, and reading resumes one byte
    // after it. Valid text behind a broken sequence is therefore kept, and the page stays valid
    // UTF-8.
    if (!next_code_point(text, i, code_point)) {
      out += "\xEF\xBF\xBD";
      i = start + 1;
      continue;
    }
    switch (code_point) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Copies all the bytes of the character, for example both bytes of an é.
        out.append(text.substr(start, i - start));
    }
  }
  return out;
}

PageBoard read_page_board(ResultStore& store, const PageQuery& query, int64_t row_limit) {
  PageBoard board;
  // One row more than shown tells whether there are more.
  if (query.cpu.empty()) {
    // With a limit of 100 this asks for 101 rows. If 101 come back, `more` is set and the last is
    // cut off; exactly 100 leave it false.
    std::vector<BoardRow> rows = store.board(query.type, row_limit + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
      // The unfiltered board starts at the top, so the position gives the rank: index 0 is rank 1,
      // and equal scores still get different ranks. Search results bring their own ranks, as their
      // positions in the list say nothing about the board.
      board.rows.push_back(RankedRow{static_cast<int64_t>(i) + 1, std::move(rows[i])});
    }
  } else {
    board.rows = store.search(query.type, query.cpu, row_limit + 1);
  }
  if (static_cast<int64_t>(board.rows.size()) > row_limit) {
    board.more = true;
    board.rows.resize(static_cast<size_t>(row_limit));
  }
  return board;
}

std::string render_board_page(const PageQuery& query, const PageBoard& board) {
  const Board& shown = board_of(query.type);
  std::string html;
  // An estimate to save reallocations; a longer page still grows as needed.
  html.reserve(2048 + board.rows.size() * 160);
  open_page(html, std::string("Tarnwick leaderboard: ") + shown.title, shown.type);

  html += "<nav class=\"boards\" aria-label=\"Boards\">";
  for (const Board& each : kBoards) {
    // The search text goes along in each link, so switching boards repeats the same search there.
    html += "<a class=\"" + std::string(each.type) + "\" href=\"" +
            escape_html(page_address(each.type, query.cpu)) + "\"";
    if (each.type == shown.type) html += " aria-current=\"page\"";
    html += std::string(">") + each.title + "</a>";
  }
  html += "</nav>\n";

  // A GET form replaces the query of its address, so the hidden field is what keeps a search on
  // the board being shown.
  html +=
      "<form class=\"search\" method=\"get\" action=\"/\" role=\"search\">"
      "<input type=\"hidden\" name=\"type\" value=\"";
  html += shown.type;
  html +=
      "\"><label for=\"cpu\">Processor</label><input id=\"cpu\" name=\"cpu\" type=\"search\" "
      "minlength=\"" +
      std::to_string(kMinSearchLength) +
      "\" maxlength=\"128\" autocomplete=\"off\" placeholder=\"Search every processor name\" "
      "value=\"";
  html += escape_html(query.cpu);
  html += "\"><button type=\"submit\">Search</button></form>\n";

  html += "<main id=\"board\">\n<p class=\"summary\">";
  const std::string words = shown.words;
  if (query.cpu.empty()) {
    html += "The " + words + " board";
    if (!board.rows.empty()) {
      html += board.more ? ": the top " + std::to_string(board.rows.size()) + " processors"
                         : ": " + std::to_string(board.rows.size()) + " processor" +
                               (board.rows.size() == 1 ? "" : "s");
    }
    html += ".";
  } else {
    const size_t count = board.rows.size();
    // The singular needs exactly one match and nothing beyond it: "1 processor ... matches", but
    // "0 processors ... match" and, when rows were cut off, "The first 1 processors ... match".
    html += (board.more ? "The first " + std::to_string(count) + " processors"
                        : std::to_string(count) + (count == 1 ? " processor" : " processors")) +
            " on the " + words + " board " + (count == 1 && !board.more ? "matches" : "match") +
            " \u201C" + escape_html(query.cpu) + "\u201D.";
  }
  html += "</p>\n";

  if (board.rows.empty()) {
    html += query.cpu.empty() ? "<p class=\"empty\">No results yet.</p>\n"
                              : "<p class=\"empty\">No processor name contains this text.</p>\n";
  } else {
    html +=
        "<table>\n<thead><tr><th class=\"num\">#</th><th>CPU</th><th class=\"num\">Score</th>"
        "<th class=\"num\">Runs</th></tr></thead>\n<tbody>\n";
    // Gathered while the rows are written, so the explanation below the table appears only when a
    // row shown carries the mark.
    bool unconfirmed = false;
    for (const RankedRow& ranked : board.rows) {
      const bool confirmed = ranked.row.confirmed;
      unconfirmed = unconfirmed || !confirmed;
      html += std::string(confirmed ? "<tr>" : "<tr class=\"unconfirmed\">") +
              "<td class=\"place\">" + std::to_string(ranked.rank) + "</td><td class=\"cpu\">" +
              escape_html(ranked.row.cpu) +
              (confirmed ? "" : " <span class=\"mark\">unconfirmed</span>") +
              "</td><td class=\"score\">" + with_thousands(ranked.row.avg_score) +
              "</td><td class=\"runs\">" + with_thousands(ranked.row.runs) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
    if (unconfirmed) {
      html +=
          "<p class=\"note\">Unconfirmed: no two networks have sent results of this processor "
          "with the same number of threads yet. Its results count as sent, and it ranks below "
          "every confirmed processor.</p>\n";
    }
    if (board.more) {
      html += query.cpu.empty()
                  ? "<p class=\"more\">More processors follow: search for a name to find its "
                    "place.</p>\n"
                  : "<p class=\"more\">More processors match: make the search longer.</p>\n";
    }
  }
  html += "</main>\n";
  close_page(html);
  return html;
}

// `reason` may repeat parts of a request, so it is escaped like any other outside text. A full
// stop is added after it, so reasons come without one.
std::string render_error_page(const std::string& reason) {
  std::string html;
  open_page(html, "Tarnwick leaderboard: cannot show this", kSingleRun);
  html += "<main id=\"board\">\n<p class=\"summary\">This address cannot be shown: ";
  html += escape_html(reason);
  html += ".</p>\n<p><a href=\"/\">The single-core board</a></p>\n</main>\n";
  close_page(html);
  return html;
}

std::string entity_tag(std::string_view body) {
  // FNV-1a, 64 bits: equal bodies give equal tags across restarts; changes give new ones.
  uint64_t hash = 0xcbf29ce484222325ULL;
  // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
  // alter the upper bits of the hash and make the tag depend on the platform.
  for (const char c : body) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char text[24];
  // Zero padding fixes the tag at 16 digits between two quotation marks, as open_page expects;
  // with the final null that is 19 of the 24 bytes.
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

// Goes through an If-None-Match list one entry at a time. For a header of W/"aa", "bb" the
// candidates are "aa", after its weak mark is removed, and "bb", each compared with its quotation
// marks. Splitting at commas suits the tags made here, which contain none. An empty header matches
// nothing.
bool entity_tag_matches(std::string_view if_none_match, std::string_view tag) {
  while (!if_none_match.empty()) {
    const size_t comma = if_none_match.find(',');
    std::string_view candidate = if_none_match.substr(0, comma);
    if_none_match =
        comma == std::string_view::npos ? std::string_view() : if_none_match.substr(comma + 1);
    while (!candidate.empty() && (candidate.front() == ' ' || candidate.front() == '\t')) {
      candidate.remove_prefix(1);
    }
    while (!candidate.empty() && (candidate.back() == ' ' || candidate.back() == '\t')) {
      candidate.remove_suffix(1);
    }
    // A bare * stands for whatever version exists, so it matches every tag.
    if (candidate == "*") return true;
    if (candidate.substr(0, 2) == "W/") candidate.remove_prefix(2);
    if (candidate == tag) return true;
  }
  return false;
}

// A path added here also needs its own branch in page_reply_without_store, or it would be answered
// with the board.
bool is_page_path(std::string_view path) {
  return path == kPagePath || path == kStylesheetPath || path == kScriptPath;
}

// An empty answer has two meanings, a path that is not the page's or a valid board request that
// needs the store, so a caller must tell them apart with is_page_path, as page_reply does.
std::optional<ApiReply> page_reply_without_store(const ApiRequest& request) {
  const std::string_view path = request.path;
  if (!is_page_path(path)) return std::nullopt;
  if (request.method != "GET" && request.method != "HEAD") {
    ApiReply reply = page_error_reply(405, std::string(path) + " answers GET only");
    reply.allow = "GET, HEAD";
    return reply;
  }
  if (path == kStylesheetPath) {
    return file_reply(kBoardStylesheet, "text/css; charset=utf-8", request);
  }
  if (path == kScriptPath) {
    return file_reply(kBoardScript, "text/javascript; charset=utf-8", request);
  }
  // Parsed here only to refuse bad queries before the store is touched; board_page_reply parses
  // the same query again for its values.
  const auto parsed = parse_page_query(request.query);
  if (const auto* error = std::get_if<PageQueryError>(&parsed)) {
    return page_error_reply(400, error->reason);
  }
  // A search for one or two letters matches most of the board and costs a pass over all of it.
  const std::string& text = std::get<PageQuery>(parsed).cpu;
  // Counted in characters, since by bytes a single three-byte character would pass for three
  // letters. Empty text is let through because it asks for the whole board.
  if (!text.empty() && code_points(text) < kMinSearchLength) {
    return page_error_reply(400, "a search needs at least " + std::to_string(kMinSearchLength) +
                                     " characters of a processor name");
  }
  return std::nullopt;
}

// Reads and renders without looking at the request's headers, so the page returned has no entity
// tag or caching yet; conditional_page_reply adds them.
ApiReply read_board_page(ResultStore& store, int64_t row_limit, const PageQuery& query) {
  PageBoard board;
  try {
    board = read_page_board(store, query, row_limit);
  } catch (const std::exception& e) {
    // A failed read becomes an HTML page too: the shared failure reply gets render_error_page to
    // write its body, and as_page sets the type and headers.
    return as_page(store_failure_reply(e, kBoardUnreadable, render_error_page));
  }
  return html_reply(200, render_board_page(query, board));
}

ApiReply conditional_page_reply(ApiReply page, const std::string& tag, const ApiRequest& request) {
  // Errors leave without a tag or Cache-Control, so a failure is never turned into a 304 nor
  // marked to be kept like a board.
  if (page.status != 200) return page;
  return with_entity_tag(std::move(page), tag, request, kPageCacheControl);
}

// Does not check the minimum length of a search; page_reply gets that from
// page_reply_without_store, which it calls first.
ApiReply board_page_reply(ResultStore& store, int64_t row_limit, const ApiRequest& request) {
  const auto parsed = parse_page_query(request.query);
  if (const auto* error = std::get_if<PageQueryError>(&parsed)) {
    return page_error_reply(400, error->reason);
  }
  ApiReply page = read_board_page(store, row_limit, std::get<PageQuery>(parsed));
  // Needs the complete body, so a 304 saves sending the page but not reading and rendering it.
  const std::string tag = entity_tag(page.body);
  return conditional_page_reply(std::move(page), tag, request);
}

std::optional<ApiReply> page_reply(ResultStore& store, int64_t row_limit,
                                   const ApiRequest& request) {
  if (!is_page_path(request.path)) return std::nullopt;
  // Whatever is settled here never reaches the store, so the stylesheet, the script and refusals
  // are still answered when the store cannot be read.
  if (auto reply = page_reply_without_store(request)) return reply;
  return board_page_reply(store, row_limit, request);
}

ApiReply page_error_reply(int status, const std::string& reason) {
  return html_reply(status, render_error_page(reason));
}

}  // namespace tarnwick::server
