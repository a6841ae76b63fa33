// Request targets as the server reads them and outside text as its log writes it.
#include "server/url.h"

#include <gtest/gtest.h>

namespace tarnwick::server {
namespace {

// The path is cut at the first literal "?" and decoded afterwards: in "/%zz?x=%41" the query goes,
// while the bad escape stays as written.
TEST(TargetPath, DecodesThePathAndLeavesTheQuery) {
  const struct {
    std::string target, path;
  } cases[] = {
      {"/api.php?type=single", "/api.php"},
      {"/%61pi.php", "/api.php"},
      {"/a+b%20c", "/a+b c"},  // "+" is a space only in a query
      {"/100%", "/100%"},      // a "%" without two hex digits stays
      {"/%4", "/%4"},
      {"/%zz?x=%41", "/%zz"},
      {"/%2F%3f", "//?"},  // a decoded "?" does not start a query
      {"?type=multi", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(target_path(c.target), c.path) << c.target;
}

// The name must match whole, so "types" and "atype" do not count as "type". A name without a value
// gives an empty string and a missing name gives nullopt, so callers can tell the two apart.
TEST(QueryValue, FindsTheFirstValueOfAName) {
  const struct {
    std::string target, name;
    std::optional<std::string> value;
  } cases[] = {
      {"/api.php?type=multi", "type", "multi"},
      {"/api.php?cpu=a&type=single&type=multi", "type", "single"},
      {"/api.php?%74ype=multi", "type", "multi"},  // names are decoded too
      {"/api.php?type=a+b%2Bc", "type", "a b+c"},
      {"/api.php?type", "type", ""},
      {"/api.php?type=", "type", ""},
      {"/api.php?types=multi&atype=x", "type", std::nullopt},
      {"/api.php?&&type=multi&", "type", "multi"},
      {"/api.php", "type", std::nullopt},
      {"/api.php?", "type", std::nullopt},
      {"/api.php?x=1#type=multi", "type", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(query_value(c.target, c.name), c.value) << c.target;
}

TEST(QueryPairs, ComeInOrderDecodedAsAFormSendsThem) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Pairs are split before they are decoded, so the %26 in the value of "c" becomes an "&" without
  // starting a new pair. Repeated and empty names are reported too.
  for_each_query_pair(
      "a=1&b&c=x+y%26z&=v&a=2",
      [&](const std::string& key, const std::string& value) { pairs.emplace_back(key, value); });
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "1"}, {"b", ""}, {"c", "x y&z"}, {"", "v"}, {"a", "2"}};
  EXPECT_EQ(pairs, expected);
}

TEST(EncodeQueryValue, KeepsUnreservedBytesAndEncodesTheRest) {
  EXPECT_EQ(encode_query_value("Az09-._~"), "Az09-._~");
  EXPECT_EQ(encode_query_value("a b&c=d+%"), "a%20b%26c%3Dd%2B%25");
  EXPECT_EQ(encode_query_value("\xC3\xA4\x01"), "%C3%A4%01");
  // A space is encoded as %20 and a plus as %2B, so decoding gives back each text, even bytes that
  // are not UTF-8.
  for (const std::string text : {"", "Core\u2122 i9 @ 5 GHz", "100% +1&x=y", "\x7F\xFF"}) {
    EXPECT_EQ(percent_decode(encode_query_value(text), true), text);
  }
}

// The limit counts the text kept, not the dots: "abcdef" with limit 4 gives seven characters,
// while "abcd" fits and gets no dots. An empty text is logged as "-".
TEST(LogText, KeepsOnePrintableLineOfBoundedLength) {
  const struct {
    std::string text;
    size_t limit;
    std::string logged;
  } cases[] = {
      {"GET", 16, "GET"},       {"", 16, "-"},       {"a\nb\rc\x1B[31m\x7F", 200, "a?b?c?[31m?"},
      {"\xC3\xA4", 200, "??"},  // non-ASCII, byte by byte
      {"abcdef", 4, "abcd..."}, {"abcd", 4, "abcd"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_text(c.text, c.limit), c.logged) << c.text;
  // Without a limit argument, 200 characters are kept.
  EXPECT_EQ(log_text(std::string(300, 'x')), std::string(200, 'x') + "...");
}

}  // namespace
}  // namespace tarnwick::server
