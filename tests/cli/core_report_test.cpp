/*
 * Checks the three renderings of a core map, namely text table, JSON and SVG picture, against one
 * small hand-written map whose medians and percentages can be worked out by hand. The SVG goes to
 * a temporary folder and is queried there with xmllint, so those checks see what an XML parser
 * sees and not the raw string. The last test drives the SVG writer directly for its escaping and
 * number format.
 */
#include "cli/core_report.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cli/svg.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::cli {
namespace {

using test_support::ChildSetup;
using test_support::TempFolder;

// What xmllint says of an XPath expression over a file; exit status 0 only for a well-formed
// document.
struct XmlAnswer {
  // No program exits with -1, so an answer that was never filled in cannot pass for a well-formed
  // document.
  int exit_code = -1;
  std::string out;
};

XmlAnswer xml_query(const std::filesystem::path& file, const std::string& xpath) {
  ChildSetup setup;
  setup.argv = {"/usr/bin/xmllint", "--xpath", xpath, file.string()};
  // Both outputs land beside the queried file, so its folder must be writable, and a second query
  // of the same file uses the same two names again.
  setup.out = file.string() + ".out";
  setup.err = file.string() + ".err";
  const test_support::ChildOutcome outcome = test_support::run_to_end(std::move(setup));
  // The trailing line end is cut off so that tests can compare the answer with an exact string.
  std::string out = outcome.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return {outcome.exit_code, out};
}

// Package and cache group are the same for all, so two processors given the same `core` differ
// only in id and possibly type, and count as threads of one core.
LogicalProcessor processor(int32_t id, int32_t core, const char* type = "") {
  LogicalProcessor p;
  p.id = p.number = id;
  p.core = core;
  p.package = 0;
  p.cache_group = 0;
  p.core_type = type;
  return p;
}

// Four processors: two threads of a performance core, an efficiency core that is slower by far
// more than the noise, and one that was not measured (Ctrl-C).
CoreMap made_up_map() {
  CoreMap map;
  map.topology.processors = {processor(0, 0, "performance"), processor(1, 0, "performance"),
                             processor(2, 1, "efficiency"), processor(3, 2, "efficiency")};
  map.repeats = 3;
  // Holds characters that XML must escape, for the caption check in the SVG test.
  map.machine = "Example <CPU> & \"Co\"";
  map.date = "2026-12-17 14:05";
  // Each entry is a processor, its scores and how many of its runs were disturbed. The medians are
  // 1000, 1000 and 600; processor 3 has no entry, which is what makes it unmeasured.
  map.processors = {{map.topology.processors[0], {1000, 1010, 990}, 0},
                    {map.topology.processors[1], {1000, 1000, 1005}, 1},
                    {map.topology.processors[2], {600, 600, 610}, 0}};
  // The pair's median is 1300 against 1000 for one thread alone, hence the +30 % expected below.
  map.pairs = {{{map.topology.processors[0], map.topology.processors[1]}, {1300, 1250, 1310}, 0}};
  return map;
}

TEST(CoreReport, TableAndJsonNameTheSlowProcessorAndTheSecondThread) {
  const CoreMap map = made_up_map();
  const std::string table = format_core_map(map);
  EXPECT_NE(table.find("image verified in every run"), std::string::npos) << table;
  EXPECT_NE(table.find("1 of 3 disturbed"), std::string::npos) << table;
  EXPECT_NE(table.find("not measured"), std::string::npos) << table;
  // The median over the measured processors is 1000, and 600 lies 40 % below it.
  EXPECT_NE(table.find("processor 2: 40.0 % below the median"), std::string::npos) << table;
  EXPECT_NE(table.find("second thread adds +30.0 %"), std::string::npos) << table;

  const nlohmann::ordered_json json = core_map_json(map);
  // The unmeasured processor is listed too, with a null median, so the array follows the topology
  // and not the measurements.
  ASSERT_EQ(json["processors"].size(), 4u);
  EXPECT_EQ(json["processors"][2]["core_type"], "efficiency");
  EXPECT_DOUBLE_EQ(json["processors"][2]["relative"].get<double>(), 0.6);
  EXPECT_TRUE(json["processors"][3]["median"].is_null());
  EXPECT_EQ(json["stand_out"], nlohmann::ordered_json::array({2}));
  EXPECT_DOUBLE_EQ(json["smt"][0]["second_thread_adds_percent"].get<double>(), 30.0);
  EXPECT_EQ(json["verified"], true);

  // Only the mismatch count changes, so both renderings must take their verdict from it.
  CoreMap wrong = map;
  wrong.mismatches = 2;
  EXPECT_NE(format_core_map(wrong).find("IMAGE MISMATCH in 2 runs"), std::string::npos);
  EXPECT_EQ(core_map_json(wrong)["verified"], false);
}

TEST(CoreReport, SvgIsWellFormedWithOneBarPerProcessorAndACaption) {
  TempFolder folder("core-svg");
  const std::filesystem::path file = folder.path() / "map.svg";
  std::string error;
  ASSERT_TRUE(write_text_file(file.string(), core_map_svg(made_up_map()), &error)) << error;

  // SVG elements live in a namespace, where a plain `//rect` would match nothing; hence
  // local-name(). The class keeps other rectangles out of the count.
  EXPECT_EQ(xml_query(file, "count(//*[local-name()='rect'][@class='processor'])").out, "4");
  // The slow processor's bar is red; the one not measured is grey and full height.
  EXPECT_EQ(xml_query(file, "string(//*[local-name()='rect'][@class='processor'][3]/@fill)").out,
            "#d9534f");
  EXPECT_EQ(xml_query(file, "string(//*[local-name()='rect'][@class='processor'][4]/@fill)").out,
            "#eeeeee");
  // The caption, read back as text: the machine (escaped in the file), the date, the image.
  EXPECT_EQ(
      xml_query(file, "string(//*[local-name()='text'][starts-with(., 'Tarnwick core')])").out,
      "Tarnwick core map: Example <CPU> & \"Co\"");
  // Each part is pasted between single quotes in the XPath, so it must not contain an apostrophe
  // itself.
  for (const char* part : {"2026-12-17 14:05", "image verified in every run (sha256 38d1bd50"}) {
    EXPECT_EQ(
        xml_query(file, "count(//*[local-name()='text'][contains(., '" + std::string(part) + "')])")
            .out,
        "1")
        << part;
  }

  // xmllint refuses a document that is not well-formed, so the checks above can fail.
  std::ofstream(folder.path() / "broken.svg") << "<svg><rect></svg>";
  EXPECT_NE(xml_query(folder.path() / "broken.svg", "count(//*)").exit_code, 0);
}

TEST(Svg, EscapesTextAndAttributes) {
  // XML 1.0 does not allow the control character 0x01 even in escaped form, so a space takes its
  // place.
  EXPECT_EQ(xml_escape("a<b>&\"c'\x01"), "a&lt;b&gt;&amp;&quot;c&apos; ");
  SvgPicture svg(10, 10);
  svg.rect(0.5, 1, 2, 3.25, "red\"", "<t>", "processor");
  // Coordinates keep at most two decimals, so 2.126 comes out as 2.13 and whole numbers have no
  // decimal point.
  svg.polyline({{0, 1}, {2.126, 3}}, "#000");
  const std::string text = svg.str();
  EXPECT_NE(text.find("<rect class=\"processor\" x=\"0.5\" y=\"1\" width=\"2\" height=\"3.25\" "
                      "fill=\"red&quot;\"><title>&lt;t&gt;</title></rect>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("points=\"0,1 2.13,3\""), std::string::npos) << text;
}

}  // namespace
}  // namespace tarnwick::cli
