/*
 * Takes request targets apart and encodes text for links and logs. Splitting comes before decoding
 * throughout: the path is cut at the first "?", the query at "&" and each pair at its first "=",
 * and only then are the pieces percent-decoded. An encoded separator therefore stays data, so
 * "a=1%262" is one pair with the value "1&2". Looking up a single parameter runs through the same
 * pair walk as visiting them all.
 */
#include "server/url.h"

namespace tarnwick::server {
namespace {

// Returns -1 for a character that is no hex digit, which is how percent_decode() recognises an
// escape to leave alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound i + 2 < size keeps both digits inside the text, so a trailing "%4" is copied as it
    // stands. "%2F" gives 2 * 16 + 15 = 47, a "/".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skips the two digits; the loop itself passes the "%". Output is not decoded again, so
      // "%2541" becomes "%41".
      i += 2;
    } else if (text[i] == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

void for_each_query_pair(
    std::string_view query,
    const std::function<void(const std::string& key, const std::string& value)>& visit) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Without a further "&" the rest becomes empty and the loop ends. "a=1&" visits one pair,
    // while "a=1&&b=2" also visits an empty key between the two.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t equals = pair.find('=');
    visit(percent_decode(pair.substr(0, equals), true),
          equals == std::string_view::npos ? std::string()
                                           : percent_decode(pair.substr(equals + 1), true));
  }
}

std::string target_path(std::string_view target) {
  return percent_decode(target.substr(0, target.find('?')), false);
}

std::optional<std::string> query_value(std::string_view target, std::string_view name) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::optional<std::string> found;
  for_each_query_pair(target.substr(question + 1),
                      [&](const std::string& key, const std::string& value) {
                        // The walk cannot be stopped early, so later duplicates are passed over
                        // here. The name is compared with the decoded key.
                        if (!found && key == name) found = value;
                      });
  return found;
}

std::string encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // As a signed char, a byte from 0x80 up could be negative and give a bad index into kHex.
    // Unsigned, 0xC3 gives digits 12 and 3, "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string log_text(std::string_view text, size_t limit) {
  if (text.empty()) return "-";
  std::string out;
  for (const char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace tarnwick::server
