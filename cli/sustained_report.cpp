/*
 * Renders a sustained series as text, as JSON and as an SVG chart. The two functions for a single
 * run read just that run, while the three for the whole series each call summarize_series on the
 * same timings, so their figures agree. Clock ranges and throttle counts are optional throughout:
 * text and chart leave them out when absent, and the JSON writes null. The series is only read,
 * and nothing is kept between calls.
 */
#include "cli/sustained_report.h"

#include <algorithm>

#include "cli/printf_text.h"
#include "cli/progress.h"
#include "cli/svg.h"

namespace tarnwick::cli {
namespace {

// Reduces the runs to the part summarize_series works on, in the order they ran.
std::vector<SeriesRun> timings(const SustainedSeries& series) {
  std::vector<SeriesRun> runs;
  for (const SustainedRun& run : series.runs) runs.push_back(run.timing);
  return runs;
}

nlohmann::ordered_json optional_json(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

}  // namespace

std::string format_sustained_run(int32_t number, const SustainedRun& run) {
  std::string line = printf_text("run %d at %s: score %.0f (%.1f s), ", number,
                                 format_duration(run.timing.end_seconds).c_str(), run.timing.score,
                                 run.timing.seconds);
  line += run.clean ? "clean" : "disturbed (" + run.reasons + ")";
  // A range needs both ends, so one reading alone is not shown.
  if (run.clock_min_mhz && run.clock_max_mhz) {
    line += printf_text(", clock %.0f-%.0f MHz", *run.clock_min_mhz, *run.clock_max_mhz);
  }
  // Tests whether a count exists, not whether it is above zero: a measured 0 prints "0 throttle
  // events", an unmeasured one prints nothing.
  if (run.throttle_events) {
    // The type behind uint64_t differs between platforms, so the cast is what makes %llu correct
    // on all of them.
    line += printf_text(", %llu throttle events",
                        static_cast<unsigned long long>(*run.throttle_events));
  }
  return line;
}

nlohmann::ordered_json sustained_run_json(int32_t number, const SustainedRun& run) {
  nlohmann::ordered_json out;
  out["run"] = number;
  out["end_seconds"] = run.timing.end_seconds;
  out["seconds"] = run.timing.seconds;
  out["score"] = run.timing.score;
  out["verdict"] = run.clean ? "clean" : "disturbed";
  // One joined string here, empty for a clean run, unlike the array of reasons in quality_json.
  out["reasons"] = run.reasons;
  out["clock_min_mhz"] = optional_json(run.clock_min_mhz);
  out["clock_max_mhz"] = optional_json(run.clock_max_mhz);
  out["throttle_events"] =
      run.throttle_events ? nlohmann::ordered_json(*run.throttle_events) : nlohmann::ordered_json();
  return out;
}

std::string format_sustained_summary(const SustainedSeries& series) {
  // Has to come first, because back() below is undefined on an empty series.
  if (series.runs.empty()) return "No run finished.\n";
  const SeriesSummary summary = summarize_series(timings(series));
  std::string out = printf_text(
      "\n%zu %s runs in %s (%s)\n", series.runs.size(), series.type.c_str(),
      format_duration(series.runs.back().timing.end_seconds).c_str(), series.image_check.c_str());
  out += printf_text("  first minute: %.0f   last minute: %.0f   best run: %.0f\n",
                     summary.first_minute, summary.last_minute, summary.best);
  out += printf_text("  drop from the best: %.1f %%\n", summary.drop_from_best_percent);
  out += printf_text(
      "  final level %.0f +- %.1f %% (the median of the last three runs; the "
      "noise is half the range of the last five about their trend, at least 1 %%)\n",
      summary.final_level, summary.noise_percent);
  // settle_seconds is dereferenced on the strength of this check alone, so the summary has to set
  // both fields together.
  if (summary.settle_run) {
    out += printf_text(
        "  settled after run %d, at %s: from there the median of every three "
        "runs stays within the final level\n",
        *summary.settle_run, format_duration(*summary.settle_seconds).c_str());
  } else if (series.runs.size() < 3) {
    out += "  settled: not known (fewer than three runs)\n";
  } else {
    out += printf_text(
        "  not settled after %zu runs: the median of every three runs still moves beyond the "
        "noise\n",
        series.runs.size());
  }
  return out;
}

nlohmann::ordered_json sustained_summary_json(const SustainedSeries& series) {
  // Unlike the text form this has no early return, so an empty series is also handed to
  // summarize_series.
  const SeriesSummary summary = summarize_series(timings(series));
  nlohmann::ordered_json out;
  out["type"] = series.type;
  out["workload"] = series.workload;
  out["duration_seconds"] = series.duration_seconds;
  out["runs"] = series.runs.size();
  out["first_minute"] = summary.first_minute;
  out["last_minute"] = summary.last_minute;
  out["best"] = summary.best;
  out["drop_from_best_percent"] = summary.drop_from_best_percent;
  out["final_level"] = summary.final_level;
  out["noise_percent"] = summary.noise_percent;
  out["settle_run"] =
      summary.settle_run ? nlohmann::ordered_json(*summary.settle_run) : nlohmann::ordered_json();
  out["settle_seconds"] = optional_json(summary.settle_seconds);
  // true or false from three runs on; null before, when nothing can be said.
  out["settled"] = series.runs.size() < 3 ? nlohmann::ordered_json()
                                          : nlohmann::ordered_json(summary.settle_run.has_value());
  out["machine"] = series.machine_block;
  nlohmann::ordered_json wrapper;
  wrapper["summary"] = out;
  return wrapper;
}

std::string sustained_svg(const SustainedSeries& series) {
  // The margins add up to a picture 60 + 600 + 70 = 730 wide and 40 + 240 + 40 + 62 = 382 high.
  // The right margin holds the clock labels and the last 62 the caption.
  const double left = 60.0, top = 40.0, plot_w = 600.0, plot_h = 240.0, right = 70.0;
  const double width = left + plot_w + right, height = top + plot_h + 40.0 + 62.0;
  SvgPicture svg(width, height);
  // At least one second, so that x_of never divides by zero.
  const double end =
      series.runs.empty() ? 1.0 : std::max(1.0, series.runs.back().timing.end_seconds);
  // The best score starts at 1 to keep score_top above zero. The two clock limits start at values
  // that any real reading replaces, and clock_high still at 0 means no run had clocks.
  double best = 1.0, clock_low = 1e300, clock_high = 0.0;
  for (const SustainedRun& run : series.runs) {
    best = std::max(best, run.timing.score);
    if (run.clock_min_mhz && run.clock_max_mhz) {
      clock_low = std::min(clock_low, *run.clock_min_mhz);
      clock_high = std::max(clock_high, *run.clock_max_mhz);
    }
  }
  const bool has_clocks = clock_high > 0.0;
  svg.text(left, 24,
           printf_text("Score of each %s run over time, at its end", series.type.c_str()) +
               (has_clocks ? "; grey: the clock range while it ran" : ""),
           15);
  // Leaves headroom above the best run: a best of 5000 gives a top of 5500, which puts that point
  // at y = 40 + 240 * (1 - 5000 / 5500), about 62.
  const double score_top = best * 1.1;
  const auto x_of = [&](double seconds) { return left + plot_w * seconds / end; };
  // SVG y values grow downwards, hence the 1 - ...: score 0 lies at y = 280 and score_top at y =
  // 40.
  const auto y_of = [&](double score) { return top + plot_h * (1.0 - score / score_top); };
  // Five grid lines including both ends; a top of 5500 gives 0, 1375, 2750, 4125 and 5500.
  for (int step = 0; step <= 4; ++step) {
    const double score = score_top * step / 4.0;
    svg.line(left, y_of(score), left + plot_w, y_of(score), "#dddddd");
    svg.text(left - 6, y_of(score) + 4, printf_text("%.0f", score), 10, "end", "#666");
  }
  for (int step = 0; step <= 4; ++step) {
    const double seconds = end * step / 4.0;
    svg.text(x_of(seconds), top + plot_h + 14, format_duration(seconds), 10, "middle", "#666");
  }
  if (has_clocks) {
    // The clock on its own axis at the right, from the lowest to the highest clock seen.
    const double low = clock_low * 0.95, high = clock_high * 1.05;
    // The 5 % margins also keep high - low above zero when all clocks are equal: 3000 MHz alone
    // gives 2850 to 3150 and lands at mid-height, y = 160.
    const auto clock_y = [&](double mhz) {
      return top + plot_h * (1.0 - (mhz - low) / (high - low));
    };
    svg.text(left + plot_w + 6, clock_y(clock_high) + 4, printf_text("%.0f MHz", clock_high), 10);
    svg.text(left + plot_w + 6, clock_y(clock_low) + 4, printf_text("%.0f MHz", clock_low), 10);
    for (const SustainedRun& run : series.runs) {
      if (!run.clock_min_mhz || !run.clock_max_mhz) continue;
      const double x = x_of(run.timing.end_seconds);
      // Extending the upper end by one unit keeps the bar visible when a run's lowest and highest
      // clock are the same.
      svg.line(x, clock_y(*run.clock_min_mhz), x, clock_y(*run.clock_max_mhz) - 1, "#aaaaaa", 4);
    }
  }
  std::vector<std::pair<double, double>> points;
  for (const SustainedRun& run : series.runs) {
    points.emplace_back(x_of(run.timing.end_seconds), y_of(run.timing.score));
  }
  svg.polyline(points, "#3a7bd5", 2.0, "score");
  const SeriesSummary summary = summarize_series(timings(series));
  if (summary.settle_seconds) {
    const double x = x_of(*summary.settle_seconds);
    svg.line(x, top, x, top + plot_h, "#d9534f", 1.5);
    // Right of the middle, x = 360, the label goes to the left of the line and ends there, so it
    // does not run into the right margin: a line at 500 has its text end at 496.
    const bool right_half = x > left + plot_w / 2;
    svg.text(right_half ? x - 4 : x + 4, top + 12,
             "settled (run " + std::to_string(*summary.settle_run) + ")", 10,
             right_half ? "end" : "start", "#d9534f");
  }
  // Starts at y = 320, below the time labels at 294.
  const double caption = top + plot_h + 40.0;
  svg.caption(
      left, caption, "Tarnwick sustained run: " + series.machine,
      series.date + printf_text(" · %s, %s workload, %zu runs in %s; drop from the best "
                                "%.1f %%",
                                series.type.c_str(), series.workload.c_str(), series.runs.size(),
                                format_duration(end).c_str(), summary.drop_from_best_percent),
      series.image_check);
  return svg.str();
}

}  // namespace tarnwick::cli
