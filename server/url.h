// The pieces of a request address the server reads and writes: percent-decoding, the path and
// the query pairs of a target, query values encoded for a link, and outside text made safe for
// one log line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::server {

// Percent-decodes `text`; a "%" not followed by two hex digits stays as it is. With
// `plus_is_space` a "+" is a space, as in a query sent by a form.
std::string percent_decode(std::string_view text, bool plus_is_space);

// Calls `visit` with each key and value of a query ("a=1&b=x+y", the text after "?"), decoded
// as a form sends them, in order; a pair without "=" has an empty value.
void for_each_query_pair(
    std::string_view query,
    const std::function<void(const std::string& key, const std::string& value)>& visit);

// The path of a request target, percent-decoded ("+" stays a "+" there).
std::string target_path(std::string_view target);

// The first value of one query parameter of a request target, or nothing when the query has no
// such parameter.
std::optional<std::string> query_value(std::string_view target, std::string_view name);

// `text` percent-encoded for a query value (letters, digits and "-._~" stay as they are).
std::string encode_query_value(std::string_view text);

// `text` made safe for one log line: control and non-ASCII bytes become "?", at most `limit`
// bytes, longer texts end in "...", and an empty text is "-".
std::string log_text(std::string_view text, size_t limit = 200);

}  // namespace tarnwick::server
