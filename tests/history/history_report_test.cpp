/*
 * Checks the three text forms of a run list: an aligned table, a JSON array and CSV. One pair of
 * runs feeds them all, so the same values show how each form treats padding, decimals and quotes.
 */
#include "history/history_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "history/result_history.h"

namespace tarnwick {
namespace {

// The second CPU name holds both quotes and a comma, which CSV must quote and the table must print
// as they are.
std::vector<RunRecord> two_runs() {
  return {make_run_record("2024-03-05T14:07:31", "AMD Ryzen 7 5800X", "single", 4210, 28.5, 1),
          make_run_record("2024-03-05T14:09:02", "Intel \"X\", 8 cores", "multi", 38700, 3.1, 16)};
}

TEST(HistoryReport, TableAlignsColumns) {
  const std::string expected =
      "Date                 Type    Score  Seconds  Threads  Resolution  Samples  CPU\n"
      "2024-03-05T14:07:31  single   4210    28.50        1   1920x1080      128  AMD Ryzen 7 "
      "5800X\n"
      "2024-03-05T14:09:02  multi   38700     3.10       16   1920x1080      128  Intel \"X\", 8 "
      "cores\n";
  EXPECT_EQ(format_history_table(two_runs()), expected);
}

TEST(HistoryReport, JsonArrayReadsBackAsTheRuns) {
  const std::vector<RunRecord> runs = two_runs();
  const std::string text = history_to_json_array(runs);
  EXPECT_EQ(history_to_json_array({}), "[]");
  // The bare array is wrapped in an object with a "runs" member because that is the shape
  // parse_history reads.
  const auto back = parse_history("{\"runs\":" + text + "}");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, runs);
}

// A lone carriage return is enough to force quotes, and a quote inside a field is doubled.
TEST(HistoryReport, CsvQuotesOnlyWhereNeeded) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {{"", ""},
               {"plain text", "plain text"},
               {"a,b", "\"a,b\""},
               {"say \"hi\"", "\"say \"\"hi\"\"\""},
               {"two\nlines", "\"two\nlines\""},
               {"cr\r", "\"cr\r\""}};
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;

  // Seconds appear here as 28.5, not padded to 28.50 as in the table.
  EXPECT_EQ(history_to_csv(two_runs()),
            "date,cpu,type,score,time_seconds,threads,resolution_w,resolution_h,samples\n"
            "2024-03-05T14:07:31,AMD Ryzen 7 5800X,single,4210,28.5,1,1920,1080,128\n"
            "2024-03-05T14:09:02,\"Intel \"\"X\"\", 8 cores\",multi,38700,3.1,16,1920,1080,128\n");
  // An empty list still yields the header line.
  EXPECT_EQ(history_to_csv({}),
            "date,cpu,type,score,time_seconds,threads,resolution_w,resolution_h,samples\n");
}

}  // namespace
}  // namespace tarnwick
