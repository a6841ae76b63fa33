#include "server/submission.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "server/leaderboard_api.h"
#include "server/sqlite_store.h"
#include "tests/server/board_reference.h"
#include "tests/server/refused_submissions.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::server {
namespace {

std::string rejection_of(std::string_view body) {
  const SubmissionResult result = parse_submission(body);
  if (const auto* rejection = std::get_if<Rejection>(&result)) return rejection->reason;
  if (std::holds_alternative<Submission>(result)) return "<accepted>";
  return "<malformed: " + std::get<MalformedBody>(result).message + ">";
}

TEST(ParseSubmission, AcceptsWhatTheClientSends) {
  const SubmissionResult single =
      parse_submission(R"({"cpu_name":"AMD Ryzen 7 7700X 8-Core Processor","score":512,)"
                       R"("threads":1,"type":"single"})");
  ASSERT_TRUE(std::holds_alternative<Submission>(single));
  EXPECT_EQ(std::get<Submission>(single),
            (Submission{"AMD Ryzen 7 7700X 8-Core Processor", "single", 512, 1}));

  // Key order and unknown members do not matter.
  const SubmissionResult multi = parse_submission(
      R"({"type":"multi","threads":4096,"version":"1.2","score":10000000,"cpu_name":"Ä"})");
  ASSERT_TRUE(std::holds_alternative<Submission>(multi));
  EXPECT_EQ(std::get<Submission>(multi), (Submission{"Ä", "multi", 10000000, 4096}));
}

// Every refusal through the request handling, which both checks the fields and applies the
// score ceiling; nothing refused is stored.
TEST(LeaderboardApi, RefusesEachWrongSubmissionWithItsReason) {
  test_support::TempFolder dir;
  SqliteStore store(dir.file("lb.db"));
  LeaderboardApi api(store, ApiSettings{100, 0});
  const auto post = [&](const std::string& body, const std::optional<std::string>& content_type) {
    ApiRequest request;
    request.method = "POST";
    request.path = "/api.php";
    request.content_type = content_type;
    request.body = body;
    request.client_address = "192.0.2.1";
    return api.handle(request);
  };
  for (const test_support::RefusedSubmission& c : test_support::refused_submissions()) {
    const ApiReply reply = post(c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(nlohmann::json::parse(reply.body),
              (nlohmann::json{{"ok", false}, {"error", c.reason}}))
        << c.body;
  }
  EXPECT_TRUE(store.all_results().empty());
  // The same handling stores what is right, up to the ceiling.
  EXPECT_EQ(post(test_support::body_of({"C", "multi", 2048000, 4096}), "application/json").body,
            R"({"ok":true})");
  // Stored with its client's network, in the clear here: the server hashes it.
  EXPECT_EQ(store.all_results(),
            (std::vector<Submission>{{"C", "multi", 2048000, 4096, "", "192.0.2.0/24"}}));
}

TEST(ParseSubmission, BodiesThatAreNotJsonOrTooLargeAreMalformed) {
  const std::string valid = R"({"cpu_name":"C","score":5,"threads":1,"type":"single"})";
  // Padding with spaces keeps the JSON valid, so only the size decides.
  const std::string at_limit = valid + std::string(protocol::kMaxBodyBytes - valid.size(), ' ');
  EXPECT_EQ(rejection_of(at_limit), "<accepted>");
  EXPECT_EQ(rejection_of(at_limit + " "), "<malformed: the body is larger than 4096 bytes>");

  const std::string broken_utf8 =
      "{\"cpu_name\":\"CPU\xC3\x28\",\"score\":5,\"threads\":1,"
      "\"type\":\"single\"}";
  for (const std::string& body :
       {std::string(), std::string("{"), std::string("{\"cpu_name\":\"C\",}"),
        std::string("// comment\n") + valid, valid + "x", broken_utf8,
        std::string(R"({"cpu_name":"\ud800","score":5,"threads":1,"type":"single"})")}) {
    const SubmissionResult result = parse_submission(body);
    ASSERT_TRUE(std::holds_alternative<MalformedBody>(result)) << body;
    // The reason never quotes the body back, so it is always printable text.
    EXPECT_EQ(std::get<MalformedBody>(result).message.rfind("the body is not valid JSON", 0), 0u);
  }
  // A number beyond a double's range is an error of its own kind in the JSON library.
  EXPECT_EQ(rejection_of("555555555555555555e5555555"),
            "<malformed: the body is not valid JSON (a number is out of range)>");
}

TEST(CpuNameProblem, ChecksUtf8AndControlCharactersByteForByte) {
  const struct {
    std::string name;
    bool fine;
  } cases[] = {
      {"Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz", true},
      {"'; DROP TABLE results; --", true},
      {"Ryzen™ 9 — «test» 😀", true},
      {std::string(128, 'x'), true},
      {"\xC3\x28", false},          // bad continuation byte
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // UTF-16 surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF0\x9F\x98", false},      // truncated emoji
      {"\x80", false},              // stray continuation byte
      {"\xFF", false},
      {std::string("a\0b", 3), false},
      {"a\x7F", false},
      {"a\xC2\x9F", false},  // U+009F, a C1 control
      {"a\xC2\xA0", true},   // U+00A0, no-break space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!cpu_name_problem(c.name).has_value(), c.fine) << c.name;
  }
  EXPECT_EQ(cpu_name_problem("\xC3\x28").value_or(""), "cpu_name is not valid UTF-8");
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("ok\xE2\x82"));
}

TEST(ImplausibleScore, AThreadsWorthOfTodaysFastestCoresAndNoMore) {
  const struct {
    int32_t score, threads;
    int64_t per_thread;
    bool plausible;
  } cases[] = {
      {500, 1, 500, true},    {501, 1, 500, false},       {4000, 8, 500, true},
      {4001, 8, 500, false},  {2048000, 4096, 500, true}, {2048001, 4096, 500, false},
      {10000000, 1, 0, true},  // 0: no ceiling
  };
  for (const auto& c : cases) {
    const Submission submission{"C", c.threads == 1 ? "single" : "multi", c.score, c.threads};
    EXPECT_EQ(!implausible_score(submission, c.per_thread), c.plausible)
        << c.score << " with " << c.threads;
  }
  EXPECT_EQ(implausible_score({"C", "multi", 9000, 16}, 500).value_or(""),
            "score 9000 is beyond what 16 threads can reach today (at most 8000)");
}

// Names that print alike share one key, and so one row; invisible characters, which make one
// name look like another or impossible to type, are refused (a name stored before they were
// refused keeps its row by the key without them).
TEST(NameKey, NamesThatPrintAlikeShareAKeyAndInvisibleOnesAreRefused) {
  const std::string invisible = "cpu_name must not contain invisible characters (U+";
  const struct {
    std::string name, key;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"Ryzen 7 7700", "Ryzen 7 7700", ""},
      {"Ryzen 7 7700   ", "Ryzen 7 7700", ""},  // padding, as processors report their names
      {" Ryzen 7 7700", "Ryzen 7 7700", ""},
      {"Ryzen 7  7700", "Ryzen 7 7700", ""},
      {"Ryzen\u00A07 7700", "Ryzen 7 7700", ""},         // no-break space
      {"Ryzen\u3000\u2003 7 7700", "Ryzen 7 7700", ""},  // ideographic, em and plain spaces
      {"Ryzen\u200A7 7700", "Ryzen 7 7700", ""},         // hair space
      {"Ryzen 7 7700\u3164", "Ryzen 7 7700", ""},        // Hangul filler
      {"Ryzen 7 7700\u2800", "Ryzen 7 7700", ""},        // Braille blank
      {"Ryzen\u115F7\u11607700", "Ryzen 7 7700", ""},    // Hangul choseong, jungseong fillers
      {"Ryzen\uFFA07 7700", "Ryzen 7 7700", ""},         // halfwidth Hangul filler
      {"Cor\u00E9 9", "Cor\u00E9 9", ""},                // NFC
      {"Core\u0301 9", "Cor\u00E9 9", ""},               // NFD of the same
      {"\u212B CPU", "\u00C5 CPU", ""},                  // Angstrom sign: canonically A-ring
      {"\uFB01re", "\uFB01re", ""},                      // a ligature is NFC already
      {"CPU", "CPU", ""},
      {"cpu", "cpu", ""},  // letter case is the name's own
      {"\u0420\u0443\u0441\u0441\u043A\u0438\u0439", "\u0420\u0443\u0441\u0441\u043A\u0438\u0439",
       ""},
      {"\u4E2D\u6587 CPU", "\u4E2D\u6587 CPU", ""},
      // Invisible: refused, and left out of the key of a name stored before.
      {"Ryzen 7 7700\u034F", "Ryzen 7 7700", invisible + "034F)"},  // combining grapheme joiner
      {"Ryzen 7 7700\uFE0F", "Ryzen 7 7700", invisible + "FE0F)"},  // variation selector
      {"Ryzen\U000E0100 7", "Ryzen 7", invisible + "E0100)"},       // variation selector 17
      {"Ryzen\u200B 9", "Ryzen 9", invisible + "200B)"},            // zero-width space
      {"Ryzen\u200D9", "Ryzen9", invisible + "200D)"},              // zero-width joiner
      {"\u202ERyzen", "Ryzen", invisible + "202E)"},                // right-to-left override
      {"Ryzen\u2066 9\u2069", "Ryzen 9", invisible + "2066)"},      // bidi isolates
      {"\uFEFFRyzen", "Ryzen", invisible + "FEFF)"},                // byte-order mark
      {"Ry\u00ADzen", "Ryzen", invisible + "00AD)"},                // soft hyphen
      {"Ryzen\u2060", "Ryzen", invisible + "2060)"},                // word joiner
      {"Ryzen\U000E0041", "Ryzen", invisible + "E0041)"},           // tag letter
      {"Ryzen\u061C", "Ryzen", invisible + "061C)"},                // Arabic letter mark
      {"Ryzen\u180E 9", "Ryzen 9", invisible + "180E)"},            // Mongolian vowel separator
      {"Ryzen\u17B4", "Ryzen", invisible + "17B4)"},                // Khmer inherent vowel
      // Nothing visible at all.
      {"\u3164", "", "cpu_name must contain a visible character"},
      {"   ", "", "cpu_name must contain a visible character"},
      {"\u00A0\u2800", "", "cpu_name must contain a visible character"},
      // Controls stay refused.
      {"Ryzen\t7", "Ryzen7", "cpu_name must not contain control characters"},
      {"Ryzen\u0085", "Ryzen", "cpu_name must not contain control characters"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_key(c.name), c.key) << shown_name(c.name);
    EXPECT_EQ(cpu_name_problem(c.name).value_or(""), c.refusal) << shown_name(c.name);
    // A key is its own key.
    EXPECT_EQ(name_key(c.key), c.key) << shown_name(c.name);
  }
  // Bytes that are not UTF-8 (only ever stored by hand) are their own key.
  EXPECT_EQ(name_key("Ryzen\xFF 7"), "Ryzen\xFF 7");
  EXPECT_TRUE(is_format_character(0xFEFF));
  EXPECT_FALSE(is_format_character(U'A'));
  EXPECT_TRUE(reads_as_space(0x3164));
  EXPECT_FALSE(is_invisible(0x3164));
  EXPECT_TRUE(is_invisible(0x034F));
  EXPECT_FALSE(is_invisible(U' '));
}

}  // namespace
}  // namespace tarnwick::server
