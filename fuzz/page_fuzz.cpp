// The web page from arbitrary addresses and processor names: no crash, no hang, a query that is
// accepted links back to itself, and no name or search text adds markup to the page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "server/board_page.h"
#include "server/submission.h"
#include "server/url.h"

namespace {

using namespace tarnwick::server;

void check(bool condition) {
  if (!condition) std::abort();
}

// Every "&" in escaped text starts one of the entities escape_html writes.
bool only_known_entities(const std::string& text) {
  for (size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
    const std::string rest = text.substr(at, 6);
    if (rest.rfind("&amp;", 0) != 0 && rest.rfind("&lt;", 0) != 0 && rest.rfind("&gt;", 0) != 0 &&
        rest.rfind("&quot;", 0) != 0 && rest.rfind("&#39;", 0) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is the address's query; the other lines are processor names.
  const size_t line = input.find('\n');
  const std::string query_text = input.substr(0, line);

  const std::string escaped = escape_html(input);
  check(is_valid_utf8(escaped));
  check(escaped.find_first_of("<>\"'") == std::string::npos);
  check(only_known_entities(escaped));

  const auto parsed = parse_page_query(query_text);
  if (const auto* error = std::get_if<PageQueryError>(&parsed)) {
    check(!error->reason.empty());
    const std::string page = render_error_page(error->reason);
    const std::string reference = render_error_page("x");
    check(std::count(page.begin(), page.end(), '<') ==
          std::count(reference.begin(), reference.end(), '<'));
    return 0;
  }
  const PageQuery query = std::get<PageQuery>(parsed);
  check(tarnwick::is_run_type(query.type));
  check(query.cpu.size() <= tarnwick::protocol::kMaxCpuNameBytes && is_valid_utf8(query.cpu));
  // The links the page writes lead back to the same board and search.
  const auto again =
      parse_page_query("type=" + query.type + "&cpu=" + encode_query_value(query.cpu));
  check(std::holds_alternative<PageQuery>(again) && std::get<PageQuery>(again) == query);

  PageBoard board;
  PageBoard plain;
  size_t start = line == std::string::npos ? input.size() : line + 1;
  for (int64_t place = 1; start < input.size(); ++place) {
    const size_t end = std::min(input.find('\n', start), input.size());
    board.rows.push_back({place, {input.substr(start, end - start), place * 3, place}});
    plain.rows.push_back({place, {"x", place * 3, place}});
    start = end + 1;
  }
  board.more = plain.more = size % 2 == 1;
  const std::string page = render_board_page(query, board);
  PageQuery plain_query = query;
  if (!plain_query.cpu.empty()) plain_query.cpu = "x";
  const std::string reference = render_board_page(plain_query, plain);
  check(std::count(page.begin(), page.end(), '<') ==
        std::count(reference.begin(), reference.end(), '<'));
  check(std::count(page.begin(), page.end(), '"') ==
        std::count(reference.begin(), reference.end(), '"'));
  return 0;
}
