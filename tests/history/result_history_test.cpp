/*
 * Checks the history from its text form up to the file on disk. The first tests call
 * serialize_history and parse_history directly and pin the exact output, the number conversions
 * and the documents that are refused. The later ones drive ResultHistory on a file in a temporary
 * folder, where append and remove_at save by themselves. Those tests often load the file into a
 * second object, so that what they compare comes from the disk and not from the first object's
 * memory.
 */
#include "history/result_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "history/run_record.h"
#include "tests/support/temp_folder.h"

namespace tarnwick {
namespace {

using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

RunRecord sample_single() {
  return make_run_record("2024-03-05T14:07:31", "AMD Ryzen 7 5800X 8-Core Processor", "single",
                         4210, 28.5, 1);
}

// This is the exact text for sample_single(): members in alphabetical order, two spaces per level
// and no line end after the last brace. It uses plain "\n", so tests that compare it with a saved
// file first pass it through with_line_ends.
constexpr const char* kOneRunFile = R"({
  "runs": [
    {
      "cpu": "AMD Ryzen 7 5800X 8-Core Processor",
      "date": "2024-03-05T14:07:31",
      "resolution_h": 1080,
      "resolution_w": 1920,
      "samples": 128,
      "score": 4210,
      "threads": 1,
      "time_seconds": 28.5,
      "type": "single"
    }
  ]
})";

// The line ends of the system's own text files.
#ifdef _WIN32
constexpr const char* kSystemLineEnd = "\r\n";
#else
constexpr const char* kSystemLineEnd = "\n";
#endif

// These values also stand in for members that a file leaves out, so changing a default changes how
// such a file is read. The image size and sample count are the ones that do not start at zero.
TEST(RunRecord, DefaultsAreTheOfficialImage) {
  const RunRecord defaults;
  EXPECT_EQ(defaults.date, "");
  EXPECT_EQ(defaults.cpu, "");
  EXPECT_EQ(defaults.type, "");
  EXPECT_EQ(defaults.score, 0);
  EXPECT_EQ(defaults.time_seconds, 0.0);
  EXPECT_EQ(defaults.threads, 0);
  EXPECT_EQ(defaults.resolution_w, 1920);
  EXPECT_EQ(defaults.resolution_h, 1080);
  EXPECT_EQ(defaults.samples, 128);
}

TEST(ResultHistory, SerializesNoRunsExactly) {
  EXPECT_EQ(serialize_history({}), "{\n  \"runs\": []\n}");
}

TEST(ResultHistory, SerializesOneRunExactly) {
  EXPECT_EQ(serialize_history({sample_single()}), kOneRunFile);
}

TEST(ResultHistory, SerializesTwoRunsWithEscapesRawUtf8AndWholeSeconds) {
  RunRecord second = make_run_record("2024-03-05T14:09:02", "Intel\u00ae Core\u2122 \"i9\"\\\n\x01",
                                     "multi", 3870, 31.0, 16);
  // A negative width and the largest 32-bit sample count must pass through unchanged: the writer
  // does not check ranges.
  second.resolution_w = -1;
  second.samples = 2147483647;
  const std::string expected = R"({
  "runs": [
    {
      "cpu": "AMD Ryzen 7 5800X 8-Core Processor",
      "date": "2024-03-05T14:07:31",
      "resolution_h": 1080,
      "resolution_w": 1920,
      "samples": 128,
      "score": 4210,
      "threads": 1,
      "time_seconds": 28.5,
      "type": "single"
    },
    {
      "cpu": "Intel)"
                               "\u00ae Core\u2122"
                               R"( \"i9\"\\\n\u0001",
      "date": "2024-03-05T14:09:02",
      "resolution_h": 1080,
      "resolution_w": -1,
      "samples": 2147483647,
      "score": 3870,
      "threads": 16,
      "time_seconds": 31.0,
      "type": "multi"
    }
  ]
})";
  EXPECT_EQ(serialize_history({sample_single(), second}), expected);
}

// Seconds get the fewest digits that read back as the same double, and a whole number keeps ".0".
// One third needs sixteen digits: with fewer, the comparison after parsing would fail.
TEST(ResultHistory, WritesShortestRoundTripSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0.0, "0.0"},
               {0.1, "0.1"},
               {12.5, "12.5"},
               {100.0, "100.0"},
               {1.0 / 3.0, "0.3333333333333333"}};
  for (const auto& c : cases) {
    RunRecord record;
    record.time_seconds = c.seconds;
    const std::string text = serialize_history({record});
    // The comma and newline belong to the search text, so that "0.1" cannot match the start of a
    // longer number. They are there because "type" follows this member.
    EXPECT_NE(text.find(std::string("\"time_seconds\": ") + c.text + ",\n"), std::string::npos)
        << c.text << "\n"
        << text;
    const auto back = parse_history(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at(0).time_seconds, c.seconds);
  }
}

// The byte 0xFF never occurs in valid UTF-8, and parse_history refuses a file that contains it.
// The writer therefore puts U+FFFD in its place, the three bytes EF BF BD, which keeps the rest of
// the history readable.
TEST(ResultHistory, InvalidUtf8IsReplacedRatherThanFailingTheSave) {
  RunRecord record;
  record.cpu = "bad \xff byte";
  const std::string text = serialize_history({record});
  const auto back = parse_history(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->at(0).cpu, "bad \xef\xbf\xbd byte");
}

TEST(ResultHistory, MissingMembersTakeDefaults) {
  const auto runs = parse_history(R"({"runs":[{"score":4000,"type":"single"}]})");
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 1u);
  RunRecord expected;
  expected.score = 4000;
  expected.type = "single";
  EXPECT_EQ(runs->at(0), expected);
}

// Fractions are cut toward zero, so 12.9 gives 12 and -3.7 gives -3. The range applies to the
// result of the cut: 2147483647.9 still fits as 2147483647. The long number with e-19 is about
// 1.84 and becomes 1.
TEST(ResultHistory, ConvertsNumberKinds) {
  const auto runs = parse_history(
      R"({"runs":[{"score":12.9,"threads":-3.7,"time_seconds":5,"samples":2147483647.9,)"
      R"("resolution_w":-2147483648,"resolution_h":18446744073709551615e-19}]})");
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 1u);
  const RunRecord& run = runs->at(0);
  EXPECT_EQ(run.score, 12);
  EXPECT_EQ(run.threads, -3);
  EXPECT_EQ(run.time_seconds, 5.0);
  EXPECT_EQ(run.samples, 2147483647);
  // The smallest value is written as a subtraction because 2147483648 alone does not fit a 32-bit
  // int.
  EXPECT_EQ(run.resolution_w, -2147483647 - 1);
  EXPECT_EQ(run.resolution_h, 1);
  // The integer 5 goes back to the file as a floating-point number.
  EXPECT_NE(serialize_history(*runs).find("\"time_seconds\": 5.0,"), std::string::npos);
}

// Whether a whole document is read as a history, and how many runs it yields.
struct LoadCase {
  // The name becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::string text;
  std::optional<std::size_t> runs;  // nothing: not a history
};

// GoogleTest finds this function through the namespace of LoadCase, so it must stay beside the
// type. Failures then show the case's name instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* out) {
  *out << c.name;
}

class ResultHistoryParse : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ResultHistoryParse, ReadsWholeHistoryOrNothing) {
  const auto parsed = parse_history(GetParam().text);
  // This check is fatal so that the count below is read only when both sides hold a value.
  ASSERT_EQ(parsed.has_value(), GetParam().runs.has_value());
  if (parsed) {
    EXPECT_EQ(parsed->size(), *GetParam().runs);
  }
}

// A valid run to place around a bad one, which shows that good neighbours do not save the
// document.
const std::string kGood = R"({"score":1,"type":"single"})";

// Reading is lenient around the document and strict inside it. A byte order mark, leading
// whitespace, unknown members and text after the closing brace are accepted. One wrong type, null
// member or out-of-range integer in a run refuses everything, so StringScoreAmongGood yields
// nothing and not two runs. The limits are tested one step outside: 2147483648 and -2147483649 are
// refused, as is 1e400, which no double can hold.
INSTANTIATE_TEST_SUITE_P(
    Documents, ResultHistoryParse,
    ::testing::Values(
        LoadCase{"EmptyRuns", R"({"runs":[]})", 0},
        LoadCase{"TwoGood", "{\"runs\":[" + kGood + "," + kGood + "]}", 2},
        LoadCase{"OtherMembersIgnored", R"({"x":[1],"runs":[{"extra":null,"score":3}]})", 1},
        LoadCase{"TrailingText", "{\"runs\":[" + kGood + "]}\n}garbage{", 1},
        LoadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"runs\":[" + kGood + "]}", 1},
        LoadCase{"LeadingWhitespace", " \r\n\t{\"runs\":[]}", 0},
        LoadCase{"Empty", "", std::nullopt}, LoadCase{"NotJson", "runs", std::nullopt},
        LoadCase{"Truncated", "{\"runs\":[" + kGood, std::nullopt},
        LoadCase{"BrokenByteOrderMark", "\xEF\xBB{\"runs\":[]}", std::nullopt},
        LoadCase{"Comment", "/* c */{\"runs\":[]}", std::nullopt},
        LoadCase{"TopLevelArray", "[{\"runs\":[]}]", std::nullopt},
        LoadCase{"NoRuns", R"({"run":[]})", std::nullopt},
        LoadCase{"RunsIsObject", R"({"runs":{"0":{"score":1}}})", std::nullopt},
        LoadCase{"RunsIsNull", R"({"runs":null})", std::nullopt},
        LoadCase{"StringScoreAmongGood",
                 "{\"runs\":[" + kGood + R"(,{"score":"4000"},)" + kGood + "]}", std::nullopt},
        LoadCase{"BareNumberElement", "{\"runs\":[" + kGood + ",5]}", std::nullopt},
        LoadCase{"NullMember", R"({"runs":[{"date":null}]})", std::nullopt},
        LoadCase{"NumberForDate", R"({"runs":[{"date":20240305}]})", std::nullopt},
        LoadCase{"BoolForThreads", R"({"runs":[{"threads":true}]})", std::nullopt},
        LoadCase{"ScoreAboveInt32", R"({"runs":[{"score":2147483648}]})", std::nullopt},
        LoadCase{"ScoreBelowInt32", R"({"runs":[{"score":-2147483649}]})", std::nullopt},
        LoadCase{"HugeUnsigned", R"({"runs":[{"samples":18446744073709551615}]})", std::nullopt},
        LoadCase{"FloatAboveInt32", R"({"runs":[{"score":2147483648.0}]})", std::nullopt},
        LoadCase{"HugeFloat", R"({"runs":[{"threads":1e300}]})", std::nullopt},
        LoadCase{"OverflowingNumber", R"({"runs":[{"time_seconds":1e400}]})", std::nullopt},
        LoadCase{"NaNLiteral", R"({"runs":[{"time_seconds":NaN}]})", std::nullopt},
        LoadCase{"InvalidUtf8", "{\"runs\":[{\"cpu\":\"\xff\"}]}", std::nullopt}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// GoogleTest builds a new fixture for each test, so every test starts with a folder of its own.
class ResultHistoryFile : public ::testing::Test {
 protected:
  std::string history_path() const { return dir_.file("history.json"); }
  TempFolder dir_;
};

// Everything after the last slash is replaced, and a name without a slash gives "./". A backslash
// is an ordinary character here, so "tarnwick\\x" is dropped as one name.
TEST_F(ResultHistoryFile, PathIsNextToTheExecutable) {
  const struct {
    const char* executable;
    const char* history;
  } cases[] = {
      {"/opt/tarnwick/bin/tarnwick", "/opt/tarnwick/bin/history.json"},
      {"tarnwick", "./history.json"},
      {"", "./history.json"},
      {"/tarnwick", "/history.json"},
      {"rel/dir/tarnwick", "rel/dir/history.json"},
      {"/odd\\name/tarnwick\\x", "/odd\\name/history.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(history_path_for_executable(c.executable), c.history) << c.executable;
  }
  const std::string self = current_executable_path();
  // The two are compared as files and not as strings, because /proc/self/exe is a link to the
  // program.
  EXPECT_TRUE(std::filesystem::equivalent(self, "/proc/self/exe")) << self;
  EXPECT_EQ(ResultHistory().path(),
            (std::filesystem::path(self).parent_path() / "history.json").string());
}

TEST_F(ResultHistoryFile, FirstRunCreatesTheFileAndLoadsBack) {
  ResultHistory history(history_path());
  history.load();
  EXPECT_EQ(history.load_status(), ResultHistory::LoadStatus::kNoFile);
  EXPECT_TRUE(history.runs().empty());
  EXPECT_EQ(history.best_score("single"), 0);
  EXPECT_EQ(history.best_score("multi"), 0);

  // There is no separate save call: append writes the file before it returns.
  history.append(sample_single());
  EXPECT_EQ(read_file(history_path()), with_line_ends(kOneRunFile, kSystemLineEnd));

  ResultHistory again(history_path());
  again.load();
  EXPECT_EQ(again.load_status(), ResultHistory::LoadStatus::kLoaded);
  EXPECT_EQ(again.runs(), history.runs());
  // The lock file that every save takes stays beside the history.
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"history.json", "history.json.lock"}));
}

// A history moves between systems with its folder (a shared drive, a dual-boot machine, a copy):
// each build reads the other's line ends and writes its own.
TEST_F(ResultHistoryFile, ReadsEitherSystemsLineEndsAndWritesItsOwn) {
  RunRecord second = sample_single();
  // If this newline reached the file unescaped, the line count below would be 26 instead of 25.
  second.cpu = "two\nlines";  // escaped in the file: not a line end
  second.score = 9;
  for (const char* written_by : {"\n", "\r\n"}) {
    SCOPED_TRACE(written_by[0] == '\r' ? "a Windows file" : "a Linux file");
    // Each round overwrites the result of the round before, so both start from a single run.
    write_file(history_path(), with_line_ends(kOneRunFile, written_by));
    ResultHistory history(history_path());
    history.load();
    EXPECT_EQ(history.load_status(), ResultHistory::LoadStatus::kLoaded);
    EXPECT_EQ(history.runs(), std::vector<RunRecord>{sample_single()});

    ASSERT_TRUE(history.append(second));
    const std::string text = read_file(history_path());
    EXPECT_EQ(text, with_line_ends(serialize_history({sample_single(), second}), kSystemLineEnd));
    const auto count = [&](char c) { return std::count(text.begin(), text.end(), c); };
    // Two runs take 26 lines: two to open, eleven for each run and two to close. The last has no
    // line end, which leaves 25.
    EXPECT_EQ(count('\n'), 25);
    EXPECT_EQ(count('\r'), std::string(kSystemLineEnd) == "\r\n" ? 25 : 0);
    ResultHistory again(history_path());
    again.load();
    EXPECT_EQ(again.runs(), (std::vector<RunRecord>{sample_single(), second}));
  }
}

TEST_F(ResultHistoryFile, LoadReplacesRunsAndNeverKeepsPartOfABadFile) {
  ResultHistory history(history_path());
  write_file(history_path(), kOneRunFile);
  history.load();
  ASSERT_EQ(history.runs().size(), 1u);
  history.load();  // a second load does not add to the first
  EXPECT_EQ(history.runs().size(), 1u);

  // The first element is valid, yet it must not survive. The run loaded earlier must go too, so
  // the list ends up empty.
  write_file(history_path(), "{\"runs\":[" + kGood + ",\"oops\"]}");
  history.load();
  EXPECT_TRUE(history.runs().empty());
  EXPECT_EQ(history.load_status(), ResultHistory::LoadStatus::kUnreadable);
}

TEST_F(ResultHistoryFile, RemoveAtErasesInOrderAndIgnoresBadIndices) {
  ResultHistory history(history_path());
  for (int score : {1, 2, 3}) {
    RunRecord record;
    record.score = score;
    history.append(record);
  }
  // The same runs written compactly: any save would rewrite the text.
  const std::string compact = R"({"runs":[{"score":1},{"score":2},{"score":3}]})";
  // The text changes but the runs stay equal to those in memory, so the list and the file still
  // agree when a valid index is removed later.
  write_file(history_path(), compact);
  // The low 32 bits of both shifted values are zero. An index narrowed to 32 bits would become 0
  // and delete the first run, so the range check must come before any conversion.
  for (std::int64_t index :
       {std::int64_t{3}, std::int64_t{-1}, std::int64_t{1} << 40, std::int64_t{-1} << 40}) {
    EXPECT_FALSE(history.remove_at(index));
    EXPECT_EQ(history.runs().size(), 3u) << index;
    EXPECT_EQ(read_file(history_path()), compact) << "index " << index << " saved";
  }
  history.remove_at(1);
  ASSERT_EQ(history.runs().size(), 2u);
  EXPECT_EQ(history.runs()[0].score, 1);
  EXPECT_EQ(history.runs()[1].score, 3);
  ResultHistory reloaded(history_path());
  reloaded.load();
  EXPECT_EQ(reloaded.runs(), history.runs());

  // Index 0 is used twice because the remaining run moves up after the first removal. Removing the
  // last run leaves a file with an empty list, not a missing file.
  history.remove_at(0);
  history.remove_at(0);
  EXPECT_EQ(read_file(history_path()), with_line_ends("{\n  \"runs\": []\n}", kSystemLineEnd));
}

// Types match byte for byte, so "Single" with 9000 and "single " with 8000 do not count, and the
// best of "single" is 4210. An empty type is a type like any other and finds the 7.
TEST_F(ResultHistoryFile, BestScoreMatchesTypeExactlyAndIgnoresNonPositive) {
  write_file(history_path(), R"({"runs":[
    {"type":"single","score":-5},
    {"type":"single","score":0},
    {"type":"Single","score":9000},
    {"type":"single ","score":8000},
    {"type":"multi","score":30000},
    {"type":"single","score":4210},
    {"type":"single","score":4100},
    {"type":"","score":7}
  ]})");
  ResultHistory history(history_path());
  history.load();
  ASSERT_EQ(history.runs().size(), 8u);
  EXPECT_EQ(history.best_score("single"), 4210);
  EXPECT_EQ(history.best_score("multi"), 30000);
  EXPECT_EQ(history.best_score("MULTI"), 0);
  EXPECT_EQ(history.best_score(""), 7);
  // The explicit length keeps the zero byte in the view, so seven characters are compared with
  // six. Treating the type as a C string would wrongly find 4210.
  EXPECT_EQ(history.best_score(std::string_view("single\0", 7)), 0);

  // The second run has no score and takes the default 0. With -1 as the only other score, the
  // answer stays 0 and never turns negative.
  write_file(history_path(), R"({"runs":[{"type":"multi","score":-1},{"type":"multi"}]})");
  history.load();
  EXPECT_EQ(history.best_score("multi"), 0);
}

}  // namespace
}  // namespace tarnwick
