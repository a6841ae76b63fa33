/*
 * Checks the report on a series of back-to-back runs in its three forms: text lines, JSON and an
 * SVG picture. planted_drop builds a series whose best score, drop and settling point are known
 * beforehand, and the tests pass it to the formatters and compare the results with those figures.
 * The picture is written to a temporary folder and queried with the external xmllint program, so
 * that test needs /usr/bin/xmllint on the machine.
 */
#include "cli/sustained_report.h"

#include <gtest/gtest.h>

#include "cli/svg.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::cli {
namespace {

// Evaluates one XPath expression on the file and returns what xmllint printed, without the
// trailing line breaks and blanks, so that callers can compare it with a plain string. Counts
// therefore come back as text, such as "9". The program's output files are placed beside the
// queried file, in the same temporary folder.
std::string xmllint(const std::filesystem::path& file, const std::string& xpath,
                    int* exit_code = nullptr) {
  test_support::ChildSetup setup;
  setup.argv = {"/usr/bin/xmllint", "--xpath", xpath, file.string()};
  setup.out = file.string() + ".out";
  setup.err = file.string() + ".err";
  const test_support::ChildOutcome outcome = test_support::run_to_end(std::move(setup));
  if (exit_code) *exit_code = outcome.exit_code;
  std::string out = outcome.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A laptop's quick multi-core series: four runs at full boost, then a drop of 20 % that holds;
// clocks read for all but the last run.
SustainedSeries planted_drop() {
  SustainedSeries series;
  series.type = "multi";
  series.workload = "quick";
  series.duration_seconds = 180;
  series.machine = "Example Laptop CPU";
  series.date = "2026-12-17 14:30";
  series.image_check = "every image verified (sha256 37efe117…)";
  // Running total of the run times, so each timing holds the moment its run ended: 12, 24, 36 and
  // 48 s for the fast runs, then 63, 78, 93, 108, 123 and 138 s.
  double clock = 0.0;
  for (int i = 0; i < 10; ++i) {
    const double seconds = i < 4 ? 12.0 : 15.0;
    clock += seconds;
    SustainedRun run;
    run.timing = {clock, seconds, 120000.0 / seconds};
    if (i < 9) {
      run.clock_min_mhz = i < 4 ? 4000.0 : 3100.0;
      run.clock_max_mhz = i < 4 ? 4500.0 : 3300.0;
      run.throttle_events = i < 4 ? 0 : 3;
    }
    // Index 6 is run 7 in the report, which counts from 1.
    run.clean = i != 6;
    if (!run.clean) run.reasons = "other load 12 %";
    series.runs.push_back(run);
  }
  return series;
}

TEST(SustainedReport, LinesAndSummaryOfAPlantedDrop) {
  const SustainedSeries series = planted_drop();
  EXPECT_EQ(format_sustained_run(1, series.runs[0]),
            "run 1 at 0:12: score 10000 (12.0 s), clean, clock 4000-4500 MHz, 0 throttle events");
  EXPECT_EQ(format_sustained_run(7, series.runs[6]),
            "run 7 at 1:33: score 8000 (15.0 s), disturbed (other load 12 %), clock 3100-3300 "
            "MHz, 3 throttle events");
  EXPECT_EQ(format_sustained_run(10, series.runs[9]), "run 10 at 2:18: score 8000 (15.0 s), clean");

  // The best score is 120000 / 12 = 10000 and the later one 120000 / 15 = 8000, hence the drop of
  // 20 %.
  const std::string summary = format_sustained_summary(series);
  EXPECT_NE(summary.find("first minute: 10000   last minute: 8000   best run: 10000"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("drop from the best: 20.0 %"), std::string::npos) << summary;
  // Runs 5 and 6 are the first two at 8000; the rolling median of runs 4-6 is the first at it.
  EXPECT_NE(summary.find("settled after run 6, at 1:18"), std::string::npos) << summary;

  const nlohmann::ordered_json json = sustained_summary_json(series)["summary"];
  // The median of runs 3 to 5 is still 10000, because only run 5 has dropped, so settling cannot
  // be reported before run 6.
  EXPECT_EQ(json["settle_run"], 6);
  EXPECT_DOUBLE_EQ(json["settle_seconds"].get<double>(), 78.0);
  EXPECT_DOUBLE_EQ(json["drop_from_best_percent"].get<double>(), 20.0);
  EXPECT_TRUE(sustained_run_json(10, series.runs[9])["clock_min_mhz"].is_null());

  EXPECT_EQ(format_sustained_summary(SustainedSeries{}), "No run finished.\n");
}

// A series still falling at its end says so in the summary and in the JSON; fewer than three
// runs say nothing either way.
TEST(SustainedReport, ASeriesStillFallingIsNotSettled) {
  SustainedSeries falling = planted_drop();
  falling.runs.clear();
  double clock = 0.0;
  for (int i = 0; i < 8; ++i) {
    // Each run loses another 3 % of the first score, from 10000 down to 7900 at the eighth, so no
    // level is ever held.
    const double score = 10000.0 * (1.0 - 0.03 * i);
    clock += 120000.0 / score;
    SustainedRun run;
    run.timing = {clock, 120000.0 / score, score};
    falling.runs.push_back(run);
  }
  const std::string summary = format_sustained_summary(falling);
  EXPECT_NE(summary.find("not settled after 8 runs"), std::string::npos) << summary;
  // This does not clash with the line above: "not settled after 8 runs" has a number where the
  // searched text has "run".
  EXPECT_EQ(summary.find("settled after run"), std::string::npos) << summary;
  const nlohmann::ordered_json json = sustained_summary_json(falling)["summary"];
  EXPECT_EQ(json["settled"], false);
  EXPECT_TRUE(json["settle_run"].is_null());

  falling.runs.resize(2);
  EXPECT_NE(format_sustained_summary(falling).find("settled: not known (fewer than three runs)"),
            std::string::npos);
  // settled has three states in the JSON: true, false, and null when there are too few runs to
  // tell.
  EXPECT_TRUE(sustained_summary_json(falling)["summary"]["settled"].is_null());
  EXPECT_EQ(sustained_summary_json(planted_drop())["summary"]["settled"], true);
}

TEST(SustainedReport, SvgIsWellFormedWithOnePointPerRunAndACaption) {
  test_support::TempFolder folder("sustained-svg");
  const std::filesystem::path file = folder.path() / "series.svg";
  std::string error;
  ASSERT_TRUE(write_text_file(file.string(), sustained_svg(planted_drop()), &error)) << error;

  int exit_code = -1;
  // local-name() finds the elements whatever XML namespace they are in; a bare polyline in the
  // XPath would match only elements without one.
  const std::string points =
      xmllint(file, "string(//*[local-name()='polyline'][@class='score']/@points)", &exit_code);
  // xmllint exits with an error on a file it cannot parse, so 0 also shows that the SVG is well
  // formed.
  EXPECT_EQ(exit_code, 0);
  // Each point is written as x,y with one comma, so ten commas mean ten runs.
  EXPECT_EQ(std::count(points.begin(), points.end(), ','), 10) << points;
  // One clock range per run that read clocks.
  EXPECT_EQ(xmllint(file, "count(//*[local-name()='line'][@stroke='#aaaaaa'])"), "9");
  EXPECT_EQ(xmllint(file, "string(//*[local-name()='text'][starts-with(., 'Tarnwick sustained')])"),
            "Tarnwick sustained run: Example Laptop CPU");
  for (const char* part :
       {"2026-12-17 14:30", "every image verified (sha256 37efe117", "settled (run 6)"}) {
    EXPECT_EQ(
        xmllint(file, "count(//*[local-name()='text'][contains(., '" + std::string(part) + "')])"),
        "1")
        << part;
  }

  // No run at all still makes a picture (Ctrl-C before the first run ended).
  ASSERT_TRUE(write_text_file(file.string(), sustained_svg(SustainedSeries{}), &error));
  // The score line must be there even without points, so an empty series still has the same
  // element to query.
  EXPECT_EQ(xmllint(file, "count(//*[local-name()='polyline'][@class='score'])", &exit_code), "1");
  EXPECT_EQ(exit_code, 0);
}

}  // namespace
}  // namespace tarnwick::cli
