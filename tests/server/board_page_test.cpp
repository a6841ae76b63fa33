// The web page without the wire: query reading, escaping, the rows it shows and its replies.
#include "server/board_page.h"

#include <gtest/gtest.h>

#include "server/page_files.h"
#include "server/sqlite_store.h"
#include "server/url.h"
#include "tests/server/loopback_server.h"

namespace tarnwick::server {

void PrintTo(const PageQuery& query, std::ostream* out) {
  *out << "{" << query.type << ", \"" << query.cpu << "\"}";
}

namespace {

using test_support::TempFolder;

PageQuery query_of(std::string_view text) {
  const auto parsed = parse_page_query(text);
  if (const auto* error = std::get_if<PageQueryError>(&parsed)) {
    ADD_FAILURE() << text << ": " << error->reason;
    return {};
  }
  return std::get<PageQuery>(parsed);
}

std::string problem_of(std::string_view text) {
  const auto parsed = parse_page_query(text);
  const auto* error = std::get_if<PageQueryError>(&parsed);
  return error ? error->reason : "";
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string header(const ApiReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return "";
}

TEST(PageQuery, ReadsTheAddressAsAFormSendsIt) {
  const struct {
    std::string query;
    PageQuery expected;
  } cases[] = {
      {"", {"single", ""}},
      {"type=multi", {"multi", ""}},
      {"type=", {"single", ""}},
      {"type=single&cpu=Ryzen+7", {"single", "Ryzen 7"}},
      {"cpu=%3Cscript%3E&type=multi", {"multi", "<script>"}},
      {"cpu=Core%E2%84%A2+i7", {"single", "Core\u2122 i7"}},
      {"cpu=+%20ryzen%20+", {"single", "ryzen"}},  // surrounding spaces go
      {"cpu=100%25&x=1", {"single", "100%"}},
      {"cpu=50%+off", {"single", "50% off"}},  // a lone "%" stays
      {"cpu=%zz%4", {"single", "%zz%4"}},
      {"cpu=a&cpu=b&type=multi&type=single", {"multi", "a"}},  // the first counts
      {"unknown=1&&=&cpu", {"single", ""}},
      {"%74ype=multi", {"multi", ""}},  // keys are decoded too
      {"cpu=" + std::string(128, 'x'), {"single", std::string(128, 'x')}},
  };
  for (const auto& c : cases) EXPECT_EQ(query_of(c.query), c.expected) << c.query;
}

TEST(PageQuery, RefusesWhatCannotBeShown) {
  const std::string type_problem = "the board type must be \"single\" or \"multi\"";
  const std::string text_problem = "the search text must be UTF-8 without control characters";
  const struct {
    std::string query, reason;
  } cases[] = {
      {"type=both", type_problem},
      {"type=SINGLE", type_problem},
      {"type=single%00", type_problem},
      {"cpu=" + std::string(129, 'x'), "the search text must be at most 128 bytes long"},
      {"cpu=%FF", text_problem},
      {"cpu=a%0Ab", text_problem},
      {"cpu=%C2%85", text_problem},     // a C1 control
      {"cpu=%ED%A0%80", text_problem},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(problem_of(c.query), c.reason) << c.query;
}

TEST(EscapeHtml, MarkupBecomesTextAndBrokenBytesAReplacement) {
  const struct {
    std::string_view raw, escaped;
  } cases[] = {
      {"Ryzen 9 7950X", "Ryzen 9 7950X"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"' onmouseover='x", "&#39; onmouseover=&#39;x"},
      {"&amp; &lt;", "&amp;amp; &amp;lt;"},
      {"Core\u2122 \u00e9", "Core\u2122 \u00e9"},
      {"a\xFF<", "a\xEF\xBF\xBD&lt;"},
      {"\xE2\x84", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_html(c.raw), c.escaped) << c.raw;
}

TEST(EncodeQueryValue, RoundTripsThroughTheQueryReader) {
  const std::string names[] = {"Ryzen 7 5800X", "a&cpu=b",    "100% +1",
                               "\"><img>",      "Core\u2122", "#frag?x=y"};
  for (const std::string& name : names) {
    const std::string encoded = encode_query_value(name);
    EXPECT_EQ(encoded.find_first_of(" &=#?+%\"<>"), encoded.find('%')) << encoded;
    EXPECT_EQ(query_of("cpu=" + encoded).cpu, name);
  }
}

TEST(EntityTag, MatchesListsStarsAndWeakTags) {
  const std::string tag = entity_tag("body");
  EXPECT_EQ(tag.size(), 18u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag, entity_tag("body"));
  EXPECT_NE(tag, entity_tag("body "));
  const struct {
    std::string header;
    bool matches;
  } cases[] = {
      {tag, true},
      {"W/" + tag, true},
      {"\"other\", " + tag, true},
      {"\"other\",\t" + tag + " ", true},
      {"*", true},
      {"\"other\"", false},
      {tag.substr(1, 16), false},  // unquoted
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(entity_tag_matches(c.header, tag), c.matches) << c.header;
}

TEST(BoardPage, ShowsTheRowsWithPlacesEscapedAndTheSearchKept) {
  PageBoard board;
  board.rows = {{1, {"Xeon <b>", 123456, 2}}, {2, {"Apple \"M2\"", 1001, 1}}};
  const std::string html = render_board_page(PageQuery{"multi", "a&b"}, board);
  EXPECT_NE(html.find("<tr><td class=\"place\">1</td><td class=\"cpu\">Xeon &lt;b&gt;</td>"
                      "<td class=\"score\">123,456</td><td class=\"runs\">2</td></tr>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<td class=\"cpu\">Apple &quot;M2&quot;</td>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // The search stays in the box and in the links to both boards.
  EXPECT_NE(html.find("value=\"a&amp;b\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/?type=single&amp;cpu=a%26b\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/?type=multi&amp;cpu=a%26b\" aria-current=\"page\""),
            std::string::npos);
  EXPECT_NE(html.find("<input type=\"hidden\" name=\"type\" value=\"multi\">"), std::string::npos);
  EXPECT_NE(html.find("<body class=\"multi\">"), std::string::npos);
  EXPECT_NE(html.find("2 processors on the multi-core board match \u201Ca&amp;b\u201D."),
            std::string::npos);
  // Nothing inline for the policy to refuse, and nothing from elsewhere.
  EXPECT_EQ(count_of(html, "<script"), 1u);
  EXPECT_NE(html.find("<script src=\"/board.js?v="), std::string::npos);
  EXPECT_EQ(html.find("style="), std::string::npos);
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos);
}

TEST(BoardPage, SaysWhatTheBoardHolds) {
  const struct {
    PageQuery query;
    size_t rows;
    bool more;
    std::string says;
  } cases[] = {
      {{"single", ""}, 0, false, "The single-core board.</p>\n<p class=\"empty\">No results yet."},
      {{"single", ""}, 1, false, "The single-core board: 1 processor."},
      {{"multi", ""}, 3, false, "The multi-core board: 3 processors."},
      {{"single", ""}, 3, true, "The single-core board: the top 3 processors."},
      {{"single", ""}, 3, true, "More processors follow: search for a name to find its place."},
      {{"single", "x"}, 0, false, "0 processors on the single-core board match"},
      {{"single", "x"}, 0, false, "No processor name contains this text."},
      {{"single", "x"}, 1, false, "1 processor on the single-core board matches"},
      {{"single", "x"}, 2, true, "The first 2 processors on the single-core board match"},
      {{"single", "x"}, 2, true, "More processors match: make the search longer."},
  };
  for (const auto& c : cases) {
    PageBoard board;
    for (size_t i = 0; i < c.rows; ++i) board.rows.push_back({int64_t(i) + 1, {"x", 1, 1}});
    board.more = c.more;
    const std::string html = render_board_page(c.query, board);
    EXPECT_NE(html.find(c.says), std::string::npos) << c.says << "\n" << html;
  }
}

TEST(BoardPage, ReadsTheApiRowsOrSearchesTheWholeBoard) {
  TempFolder dir;
  // Every result counts at once (one network confirms), so that the means alone order the rows.
  SqliteStore store(dir.file("lb.db"), 4, kSqliteReadBudget, 1);
  for (const Submission& s : std::vector<Submission>{
           {"AMD Ryzen 7 5800X", "single", 1500, 1},
           {"Intel Core i7", "single", 1400, 1},
           {"AMD Ryzen 5 3600", "single", 1200, 1},
           {"AMD Ryzen 5 3600", "single", 1203, 1},
           {"Apple M2", "single", 1300, 1},
           {"ryzen (lower case)", "single", 900, 1},
           {"AMD Ryzen 9", "multi", 30000, 16},
       }) {
    store.add(s);
  }
  // The top rows are the API's rows, in its order, numbered.
  const PageBoard top = read_page_board(store, {"single", ""}, 3);
  ASSERT_EQ(top.rows.size(), 3u);
  const std::vector<BoardRow> api = store.board("single", 3);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(top.rows[i].rank, int64_t(i) + 1);
    EXPECT_EQ(top.rows[i].row, api[i]);
  }
  EXPECT_TRUE(top.more);
  EXPECT_FALSE(read_page_board(store, {"single", ""}, 5).more);

  // A search looks past the rows shown and keeps each row's place on the whole board.
  const PageBoard found = read_page_board(store, {"single", "RYZEN"}, 3);
  EXPECT_EQ(found.rows, (std::vector<RankedRow>{
                            {1, {"AMD Ryzen 7 5800X", 1500, 1}},
                            {4, {"AMD Ryzen 5 3600", 1201, 2}},
                            {5, {"ryzen (lower case)", 900, 1}},
                        }));
  EXPECT_FALSE(found.more);
  EXPECT_TRUE(read_page_board(store, {"single", "ryzen"}, 2).more);
  EXPECT_EQ(read_page_board(store, {"multi", "ryzen"}, 3).rows,
            (std::vector<RankedRow>{{1, {"AMD Ryzen 9", 30000, 1}}}));
  EXPECT_TRUE(read_page_board(store, {"single", "Ryzen 9"}, 3).rows.empty());
  // Wildcards of SQL are plain text here.
  EXPECT_TRUE(read_page_board(store, {"single", "%"}, 3).rows.empty());
  EXPECT_TRUE(read_page_board(store, {"single", "_"}, 3).rows.empty());
}

TEST(BoardPage, RepliesWithItsHeadersAndAnswersRevalidation) {
  TempFolder dir;
  SqliteStore store(dir.file("lb.db"));
  store.add({"Xeon", "single", 100, 1});
  ApiRequest request;
  request.method = "GET";
  request.path = "/";
  request.query = "type=single";
  auto reply = page_reply(store, 100, request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->content_type, "text/html; charset=utf-8");
  EXPECT_NE(header(*reply, "Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);
  EXPECT_NE(header(*reply, "Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(header(*reply, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header(*reply, "Cache-Control"), "public, max-age=10");
  const std::string tag = header(*reply, "ETag");
  EXPECT_EQ(tag, entity_tag(reply->body));

  request.if_none_match = tag;
  reply = page_reply(store, 100, request);
  EXPECT_EQ(reply->status, 304);
  EXPECT_EQ(reply->body, "");
  EXPECT_EQ(header(*reply, "ETag"), tag);

  // A new result makes a new page.
  store.add({"Xeon", "single", 300, 1});
  reply = page_reply(store, 100, request);
  EXPECT_EQ(reply->status, 200);
  EXPECT_NE(header(*reply, "ETag"), tag);
  EXPECT_NE(reply->body.find("<td class=\"score\">200</td>"), std::string::npos);

  request.if_none_match.reset();
  request.query = "type=triple";
  reply = page_reply(store, 100, request);
  EXPECT_EQ(reply->status, 400);
  EXPECT_NE(reply->body.find("the board type must be &quot;single&quot; or &quot;multi&quot;"),
            std::string::npos);
  EXPECT_EQ(header(*reply, "X-Content-Type-Options"), "nosniff");

  request.method = "POST";
  request.query = "";
  reply = page_reply(store, 100, request);
  EXPECT_EQ(reply->status, 405);
  EXPECT_EQ(reply->allow, "GET, HEAD");

  request.method = "GET";
  request.path = "/board.js";
  reply = page_reply(store, 100, request);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, kBoardScript);
  EXPECT_EQ(reply->content_type, "text/javascript; charset=utf-8");
  request.path = "/board.css";
  reply = page_reply(store, 100, request);
  EXPECT_EQ(reply->body, kBoardStylesheet);
  EXPECT_EQ(reply->content_type, "text/css; charset=utf-8");

  request.path = "/api.php";
  EXPECT_FALSE(page_reply(store, 100, request));
  request.path = "/index.html";
  EXPECT_FALSE(page_reply(store, 100, request));
}

}  // namespace
}  // namespace tarnwick::server
