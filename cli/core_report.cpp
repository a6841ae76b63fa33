/*
 * Turns the measurements of a core map into a text table, a JSON object and an SVG picture;
 * nothing is measured here. All three rank the scores with rank_processors, then walk the topology
 * and look up each processor's entry and standing by id, so that one without measurements still
 * gets a row or a bar. The SMT pairs follow the processors in the table and the JSON, and are left
 * out of the picture. No state is shared: what each function gives depends on the map, the fixed
 * workload and its known image.
 */
#include "cli/core_report.h"

#include <algorithm>

#include "bench/image_check.h"
#include "cli/printf_text.h"
#include "cli/svg.h"

namespace tarnwick::cli {
namespace {

// The known image of every run of the map.
std::string core_map_image_sha256() {
  return expected_image_sha256(Workload::core_map).value_or("");
}

// A negative place counts as unknown. 0 is a real core, package or cache group and prints as "0".
std::string place_text(int32_t value) {
  return value < 0 ? "-" : std::to_string(value);
}

// Keeps an entry whose scores are still empty, as Ctrl-C can leave one. The standings made from
// this list are matched back to processors by id, not by position.
std::vector<ProcessorScores> scores_of(const CoreMap& map) {
  std::vector<ProcessorScores> scores;
  for (const CoreMapProcessor& entry : map.processors) {
    scores.push_back({entry.processor.id, entry.scores});
  }
  return scores;
}

// nullptr means that the map never reached this processor. The result points into map.processors,
// so it holds only while that vector is left unchanged.
const CoreMapProcessor* find_entry(const CoreMap& map, int32_t id) {
  for (const CoreMapProcessor& entry : map.processors) {
    if (entry.processor.id == id) return &entry;
  }
  return nullptr;
}

// The result points into `standings`, so callers keep that vector in a local variable for as long
// as they use the standing.
const ProcessorStanding* find_standing(const std::vector<ProcessorStanding>& standings,
                                       int32_t id) {
  for (const ProcessorStanding& standing : standings) {
    if (standing.processor == id) return &standing;
  }
  return nullptr;
}

std::string image_line(const CoreMap& map) {
  // One wrong image replaces the whole line, so a map with a single mismatch among many good runs
  // is never shown as verified.
  if (map.mismatches > 0) {
    return printf_text("IMAGE MISMATCH in %d run%s: this machine computed wrongly", map.mismatches,
                       map.mismatches == 1 ? "" : "s");
  }
  // Eight digits are enough for a reader to compare by eye; the JSON carries the whole hash.
  return std::string("image verified in every run (sha256 ") +
         core_map_image_sha256().substr(0, 8) + "…)";
}

}  // namespace

std::string verdict_text(int32_t disturbed, size_t runs) {
  // Has to come first: with no runs `disturbed` is 0 too, and the next test would call the
  // processor "clean".
  if (runs == 0) return "not measured";
  if (disturbed == 0) return "clean";
  return printf_text("%d of %zu disturbed", disturbed, runs);
}

// With single-thread medians of 1000 and 1200 the mean is 1100; a pair median of 1430 then gives
// 1430 / 1100 - 1, or 30 percent. A negative result means that the two threads together scored
// less than one alone.
std::optional<double> second_thread_gain_percent(const CoreMap& map, const CoreMapPair& pair) {
  if (pair.scores.empty() || pair.processors.size() < 2) return std::nullopt;
  double single = 0.0;
  for (size_t i = 0; i < 2; ++i) {
    const CoreMapProcessor* entry = find_entry(map, pair.processors[i].id);
    // Both threads need scores of their own. With one missing, the sum would hold half a mean and
    // make the gain look far too large.
    if (!entry || entry->scores.empty()) return std::nullopt;
    // Halving each median before adding makes `single` the mean of the two, not their sum.
    single += median_of(entry->scores) / 2.0;
  }
  // Keeps the division below from running on zero.
  if (single <= 0.0) return std::nullopt;
  return (median_of(pair.scores) / single - 1.0) * 100.0;
}

std::string format_core_map(const CoreMap& map) {
  const BenchmarkConfig config = core_map_config(1);
  std::string out = printf_text(
      "Tarnwick core map: %d x %d, %d samples per pixel, %d run%s per processor (scores not "
      "comparable with the benchmark's)\n",
      config.width, config.height, config.samples_per_pixel, map.repeats,
      map.repeats == 1 ? "" : "s");
  out += "  " + image_line(map) + "\n\n";
  out += printf_text("%5s %5s %8s %6s %-12s %8s %9s %7s  %s\n", "CPU", "core", "package", "cache",
                     "kind", "median", "relative", "noise", "verdict");
  const std::vector<ProcessorStanding> standings = rank_processors(scores_of(map));
  // Follows the topology and not map.processors, so the processors that an interrupted map never
  // reached are listed as well.
  for (const LogicalProcessor& p : map.topology.processors) {
    const CoreMapProcessor* entry = find_entry(map, p.id);
    const ProcessorStanding* standing = find_standing(standings, p.id);
    const std::string kind = p.core_type.empty() ? "-" : p.core_type;
    // The placeholders keep the columns of the measured rows: "%9s" is as wide as "%7.1f %%" (7
    // digits, a space and the sign), and "%7s" as wide as "%5.1f %%".
    if (!standing) {
      out +=
          printf_text("%5d %5s %8s %6s %-12s %8s %9s %7s  %s\n", p.id, place_text(p.core).c_str(),
                      place_text(p.package).c_str(), place_text(p.cache_group).c_str(),
                      kind.c_str(), "-", "-", "-", "not measured");
      continue;
    }
    // `entry` needs no test of its own here: the standings are made from the entries of this same
    // map, so a processor with a standing has an entry.
    out += printf_text("%5d %5s %8s %6s %-12s %8.0f %7.1f %% %5.1f %%  %s\n", p.id,
                       place_text(p.core).c_str(), place_text(p.package).c_str(),
                       place_text(p.cache_group).c_str(), kind.c_str(), standing->median,
                       standing->relative * 100.0, standing->noise_percent,
                       verdict_text(entry->disturbed, entry->scores.size()).c_str());
  }
  for (const CoreMapPair& pair : map.pairs) {
    const std::optional<double> gain = second_thread_gain_percent(map, pair);
    // Reads processors[0] and [1] whether or not there is a gain, so each pair in the map must
    // hold two processors. "%+.1f" keeps the sign: a gain of 30 prints as "+30.0 %".
    out += printf_text(
        "\nSMT core %d (processors %d and %d together): median %.0f, %s; the "
        "second thread adds %s",
        pair.processors[0].core, pair.processors[0].id, pair.processors[1].id,
        median_of(pair.scores), verdict_text(pair.disturbed, pair.scores.size()).c_str(),
        gain ? printf_text("%+.1f %%", *gain).c_str() : "(not measured)");
  }
  if (!map.pairs.empty()) out += "\n";
  // Collected before anything is printed, because the heading depends on whether any processor
  // stands out.
  std::string slow;
  for (const ProcessorStanding& standing : standings) {
    if (!standing.stands_out) continue;
    slow += printf_text("\n  processor %d: %.1f %% below the median (its noise %.1f %%)",
                        standing.processor, standing.below_median_percent, standing.noise_percent);
  }
  out += slow.empty() ? "\nNo processor is slower than the median by more than the noise.\n"
                      : "\nSlower than the median by more than the noise:" + slow + "\n";
  return out;
}

nlohmann::ordered_json core_map_json(const CoreMap& map) {
  const BenchmarkConfig config = core_map_config(1);
  nlohmann::ordered_json out;
  // nlohmann reads a list of pairs that each start with a string as an object, so this becomes
  // four named members and not an array.
  out["workload"] = {{"width", config.width},
                     {"height", config.height},
                     {"samples", config.samples_per_pixel},
                     {"depth", config.max_depth}};
  out["repeats"] = map.repeats;
  out["machine"] = map.machine_block;
  out["date"] = map.date;
  out["image_sha256"] = core_map_image_sha256();
  out["verified"] = map.mismatches == 0;
  const std::vector<ProcessorStanding> standings = rank_processors(scores_of(map));
  out["processors"] = nlohmann::ordered_json::array();
  for (const LogicalProcessor& p : map.topology.processors) {
    const CoreMapProcessor* entry = find_entry(map, p.id);
    const ProcessorStanding* standing = find_standing(standings, p.id);
    nlohmann::ordered_json row;
    // Unknown places become null and not -1, which a reader of the JSON could take for an index.
    const auto place = [](int32_t value) {
      return value < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(value);
    };
    row["processor"] = p.id;
    row["group"] = p.group;
    row["number"] = p.number;
    row["core"] = place(p.core);
    row["package"] = place(p.package);
    row["cache_group"] = place(p.cache_group);
    row["core_type"] =
        p.core_type.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(p.core_type);
    // An unmeasured processor gets an empty array, so "scores" is an array in every row.
    row["scores"] = entry ? entry->scores : std::vector<double>{};
    // null keeps the key in the row when there is no standing, so all rows have the same members.
    row["median"] = standing ? nlohmann::ordered_json(standing->median) : nullptr;
    row["relative"] = standing ? nlohmann::ordered_json(standing->relative) : nullptr;
    row["noise_percent"] = standing ? nlohmann::ordered_json(standing->noise_percent) : nullptr;
    row["verdict"] = entry ? verdict_text(entry->disturbed, entry->scores.size()) : "not measured";
    row["stands_out"] = standing && standing->stands_out;
    out["processors"].push_back(row);
  }
  out["smt"] = nlohmann::ordered_json::array();
  for (const CoreMapPair& pair : map.pairs) {
    nlohmann::ordered_json row;
    row["core"] = pair.processors[0].core;
    row["processors"] = {pair.processors[0].id, pair.processors[1].id};
    row["scores"] = pair.scores;
    row["median"] = median_of(pair.scores);
    row["verdict"] = verdict_text(pair.disturbed, pair.scores.size());
    const std::optional<double> gain = second_thread_gain_percent(map, pair);
    row["second_thread_adds_percent"] = gain ? nlohmann::ordered_json(*gain) : nullptr;
    out["smt"].push_back(row);
  }
  out["stand_out"] = nlohmann::ordered_json::array();
  for (const ProcessorStanding& standing : standings) {
    if (standing.stands_out) out["stand_out"].push_back(standing.processor);
  }
  return out;
}

std::string core_map_svg(const CoreMap& map) {
  const std::vector<ProcessorStanding> standings = rank_processors(scores_of(map));
  const size_t count = map.topology.processors.size();
  // Above 32 processors the bars get narrow: 16 units each with the gap, against 44 below that.
  const double bar = count > 32 ? 12.0 : 32.0, gap = count > 32 ? 4.0 : 12.0;
  const double left = 50.0, top = 40.0, plot = 220.0;
  // Grows with the bars but leaves room for the two headings: 8 processors need 50 + 8 x 44 + 20 =
  // 422 and get 760, while 64 need 50 + 64 x 16 + 20 = 1094.
  const double width = std::max(760.0, left + count * (bar + gap) + 20.0);
  const double height = top + plot + 40.0 + 62.0;
  SvgPicture svg(width, height);
  svg.text(left, 24, "Speed of each logical processor, relative to the fastest", 15);
  svg.text(width - 10, 24, "red: slower than the median by more than the noise", 11, "end",
           "#d9534f");
  for (int tenth = 0; tenth <= 10; tenth += 2) {
    // SVG's y axis points down, so 100 % lies at y = 40 (top) and 0 % at y = 260.
    const double y = top + plot * (1.0 - tenth / 10.0);
    svg.line(left - 4, y, width - 10, y, "#dddddd");
    svg.text(left - 8, y + 4, std::to_string(tenth * 10) + " %", 10, "end", "#666");
  }
  for (size_t i = 0; i < count; ++i) {
    const LogicalProcessor& p = map.topology.processors[i];
    const double x = left + gap / 2 + i * (bar + gap);
    const ProcessorStanding* standing = find_standing(standings, p.id);
    const std::string place = "processor " + std::to_string(p.id) + ", core " + place_text(p.core) +
                              ", package " + place_text(p.package) +
                              (p.core_type.empty() ? "" : ", " + p.core_type);
    if (!standing) {
      svg.rect(x, top, bar, plot, "#eeeeee", place + ": not measured", "processor");
    } else {
      // At least one unit high, so a very slow processor still shows. A relative speed of 0.5
      // gives a height of 110, drawn from y = 150 down to 260.
      const double h = std::max(1.0, plot * standing->relative);
      // Standing out wins over the kind of core, so a slow efficiency core is red and not green.
      const char* fill = standing->stands_out          ? "#d9534f"
                         : p.core_type == "efficiency" ? "#5cb85c"
                                                       : "#3a7bd5";
      svg.rect(x, top + plot - h, bar, h, fill,
               place + printf_text(": median %.0f, %.1f %% of the fastest, noise %.1f %%",
                                   standing->median, standing->relative * 100.0,
                                   standing->noise_percent),
               "processor");
      // The narrow bars have no room for a score above them; the text given to the rect still
      // holds the median.
      if (count <= 32) {
        svg.text(x + bar / 2, top + plot - h - 4, printf_text("%.0f", standing->median), 9,
                 "middle", "#444");
      }
    }
    svg.text(x + bar / 2, top + plot + 14, std::to_string(p.id), 10, "middle");
  }
  const BenchmarkConfig config = core_map_config(1);
  const double caption = top + plot + 40.0;
  svg.caption(
      left, caption, "Tarnwick core map: " + map.machine,
      map.date + printf_text(" · %d x %d, %d samples per pixel, %d runs per processor, "
                             "one worker pinned to each; bar labels: median scores",
                             config.width, config.height, config.samples_per_pixel, map.repeats),
      image_line(map));
  return svg.str();
}

}  // namespace tarnwick::cli
