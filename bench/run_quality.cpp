/*
 * Turns the figures recorded around a benchmark run into a verdict, clean or disturbed, and into
 * the sentences that explain it. judge_run works in two passes: it first derives load, throttling,
 * clock, throughput and placement figures into a RunQuality, then compares them with the limits
 * and collects reasons. A figure that could not be measured stays nullopt and its check is
 * skipped. judge_placement has to run before placement_reasons, which reads what it stored. The
 * order of the checks is the order in which format_quality_line prints the reasons, and a run is
 * clean exactly when none were found.
 */
#include "bench/run_quality.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace tarnwick {

namespace {

constexpr double kUnitsPerSecond = 1e7;  // SystemTimes count 100 ns units
constexpr int32_t kLeastSlices = 10;     // fewer slices say nothing about a trend

// Both numbers are always passed, and printf ignores the second when the pattern has one
// conversion. Counts therefore travel as doubles and need %.0f, never %d. Text beyond 159
// characters would be cut off.
std::string format(const char* pattern, double a, double b = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

double mean(std::span<const double> values) {
  return values.empty() ? 0.0
                        : std::accumulate(values.begin(), values.end(), 0.0) /
                              static_cast<double>(values.size());
}

// The sample standard deviation (divisor n - 1) as a percentage of the mean: 0.9 and 1.1 have mean
// 1 and squares summing to 0.02, which gives about 14.1. Fewer than two values, or a mean that is
// not positive, give 0.
double coefficient_of_variation(std::span<const double> values) {
  const double m = mean(values);
  if (values.size() < 2 || m <= 0.0) return 0.0;
  double squares = 0.0;
  for (const double v : values) squares += (v - m) * (v - m);
  return std::sqrt(squares / static_cast<double>(values.size() - 1)) / m * 100.0;
}

// The clocks of the processors the run kept busy, lowest and highest over the run. A run with
// fewer threads than processors leaves some idle, and idle processors slow down on purpose: of
// each sample only the `threads` fastest clocks count.
std::optional<std::pair<double, double>> busy_clock_range(
    const std::vector<std::vector<double>>& samples, int32_t threads) {
  std::optional<std::pair<double, double>> range;
  // Each sample is copied on purpose, because the sort below reorders it and the recording is
  // const.
  for (std::vector<double> clocks : samples) {
    if (clocks.empty()) continue;
    std::sort(clocks.begin(), clocks.end(), std::greater<>());
    // With 4 threads and clocks of 3400, 3300, 3200, 3100, 800 and 800 MHz, the two idle ones are
    // left out and the lowest is 3100. A thread count of 0 is treated as 1, and one above the
    // number of clocks takes them all.
    const size_t busy =
        std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, clocks.size());
    for (size_t i = 0; i < busy; ++i) {
      // The first clock seen sets both ends, so the result stays nullopt only when every sample
      // was empty.
      if (!range) range = std::pair{clocks[i], clocks[i]};
      range->first = std::min(range->first, clocks[i]);
      range->second = std::max(range->second, clocks[i]);
    }
  }
  return range;
}

std::string clock_text(double mhz) {
  return mhz >= 1000.0 ? format("%.1f GHz", mhz / 1000.0) : format("%.0f MHz", mhz);
}

// "2.1 to 3.4 GHz", "800 MHz to 1.2 GHz", or one clock when both print alike.
std::string clock_range_text(double low_mhz, double high_mhz) {
  const std::string low = clock_text(low_mhz), high = clock_text(high_mhz);
  // The texts are compared, not the numbers: 3400 and 3420 MHz both print as 3.4 GHz, and a range
  // between them would look like a mistake.
  if (low == high) return low;
  if (low_mhz >= 1000.0 && high_mhz >= 1000.0) {
    return format("%.1f to %.1f GHz", low_mhz / 1000.0, high_mhz / 1000.0);
  }
  return low + " to " + high;
}

// The groups the workers ran in and how many processors they had between them.
void judge_placement(const RunRecording& recording, RunQuality& quality) {
  // Leaves placement_processors at nullopt, so that nothing read back is not taken for zero
  // processors.
  if (recording.placement.empty()) return;
  std::vector<std::pair<int32_t, std::vector<uint64_t>>> groups;  // group, union of masks
  for (const WorkerPlacement& worker : recording.placement) {
    // A refused worker is counted, but its mask still joins the union below, since it ran
    // somewhere all the same.
    if (worker.refused) ++quality.placement_refused;
    if (worker.mask.empty()) continue;
    // Masks are merged per group instead of added up: two workers that may both use the same 8
    // processors have 8 between them, not 16.
    auto found = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == worker.group; });
    if (found == groups.end()) found = groups.insert(groups.end(), {worker.group, {}});
    std::vector<uint64_t>& mask = found->second;
    // Masks of one group can differ in length, because the Linux reading drops zero words at the
    // end.
    if (mask.size() < worker.mask.size()) mask.resize(worker.mask.size(), 0);
    for (size_t w = 0; w < worker.mask.size(); ++w) mask[w] |= worker.mask[w];
  }
  if (groups.empty()) return;
  // Groups were added in the order the workers met them. Each number occurs once, so the sort goes
  // by group number and the masks never decide it.
  std::sort(groups.begin(), groups.end());
  uint32_t processors = 0;
  for (const auto& [group, mask] : groups) {
    quality.placement_groups.push_back(group);
    for (const uint64_t word : mask) processors += static_cast<uint32_t>(std::popcount(word));
  }
  quality.placement_processors = processors;
}

void placement_reasons(const RunRecording& recording, const RunQuality& quality,
                       std::vector<QualityReason>& reasons) {
  if (quality.placement_refused > 0) {
    reasons.push_back(
        {format("the system refused to place %.0f of %.0f workers in their processor group",
                quality.placement_refused, static_cast<double>(recording.placement.size())),
         "placement refused"});
  }
  // Only when every worker was read back: then the processors are all they had.
  const int32_t workers = recording.threads;
  if (quality.placement_processors && static_cast<int32_t>(recording.placement.size()) == workers &&
      *quality.placement_processors < static_cast<uint32_t>(workers)) {
    // There are fewer processors than workers here, so even with a single processor there are at
    // least two workers, and only the processor needs a singular.
    const double processors = *quality.placement_processors;
    reasons.push_back({format(processors == 1 ? "%.0f workers shared %.0f processor: the run "
                                                "measured their turns, not the processor"
                                              : "%.0f workers shared %.0f processors: the run "
                                                "measured their turns, not the processors",
                              workers, processors),
                       format("%.0f workers on %.0f processors", workers, processors)});
  }
}

// The power settings' reasons and what is unknown, over every reading; the requests not held.
void power_reasons(const RunConditions& conditions, std::vector<QualityReason>& reasons,
                   std::vector<QualityReason>& notes) {
  // The settings are read more than once per run, so the same finding can come back with each
  // reading. Findings with equal short texts count as one, and the first wording is kept.
  const auto add = [](std::vector<QualityReason>& list, const PowerFinding& finding) {
    const bool known = std::any_of(list.begin(), list.end(), [&](const QualityReason& r) {
      return r.short_text == finding.short_text;
    });
    if (!known) list.push_back({finding.text, finding.short_text});
  };
  bool efficiency_mode = false;
  // Efficiency mode counts if any of the readings saw it, whatever the others say.
  for (const PowerSettings& settings : conditions.power_settings) {
    const PowerFindings findings = judge_power_settings(settings);
    for (const PowerFinding& finding : findings.reasons) add(reasons, finding);
    for (const PowerFinding& finding : findings.unknown) add(notes, finding);
    efficiency_mode =
        efficiency_mode || (settings.throttling && settings.throttling->efficiency_mode());
  }
  // Gives the first answer to a request, or null if there is none. The pointer refers into
  // conditions and needs no freeing.
  const auto answer = [&](const char* request) -> const PowerAnswer* {
    for (const PowerAnswer& a : conditions.power_answers) {
      if (a.request == request) return &a;
    }
    return nullptr;
  };
  const PowerAnswer* full_speed = answer("full speed");
  // Efficiency mode seen in a reading is a reason only if the full speed request is absent or was
  // not held; a held request means that the run could leave the mode.
  if (efficiency_mode && (full_speed == nullptr || !full_speed->held())) {
    add(reasons, {"the process ran in Efficiency mode (power throttling), which the run could "
                  "not leave",
                  "Efficiency mode"});
  }
  // What was not held goes to the notes and so cannot turn a clean run into a disturbed one.
  // Answers to requests with other names are passed over.
  for (const PowerAnswer& a : conditions.power_answers) {
    if (a.held()) continue;
    const std::string detail = a.detail.empty() ? "" : ": " + a.detail;
    if (a.request == "sleep") {
      add(notes, {"sleep not held off" + detail, "sleep not held off"});
    } else if (a.request == "display") {
      add(notes, {"screen blanking not held off" + detail, "screen may blank"});
    } else if (a.request == "full speed") {
      add(notes, {"power throttling not turned off" + detail, "throttling not turned off"});
    }
  }
}

}  // namespace

std::optional<double> other_load_percent(const SystemTimes& before, const SystemTimes& after,
                                         double own_cpu_seconds) {
  const std::optional<double> busy = busy_percent(before, after);
  if (!busy) return std::nullopt;
  // The differences in kernel and user time together serve as the whole time of all processors. If
  // that is 80 s, of which 60 % was busy, and the run's own threads used 40 s, their share is 50 %
  // and 10 % is left for other programs.
  const double total =
      static_cast<double>((after.kernel - before.kernel) + (after.user - before.user));
  const double own = own_cpu_seconds * kUnitsPerSecond / total * 100.0;
  // The threads' own time is measured apart from the system's counters and can come out slightly
  // above the busy time; the clamp turns that into 0.
  return std::clamp(*busy - own, 0.0, 100.0);
}

std::vector<double> slice_throughput(std::span<const TileSpan> tiles,
                                     std::span<const uint32_t> tile_work, double seconds,
                                     int32_t slices) {
  // Written as a negation so that a NaN duration is rejected too.
  if (tiles.empty() || tiles.size() != tile_work.size() || !(seconds > 0.0) || slices < 1) {
    return {};
  }
  const double width = seconds / slices;
  std::vector<double> work(static_cast<size_t>(slices), 0.0);
  std::vector<double> busy(static_cast<size_t>(slices), 0.0);  // thread-seconds rendering
  double total_work = 0.0, total_busy = 0.0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const TileSpan& tile = tiles[i];
    // A tile that was not rendered still has its start of -1. One such tile voids the whole
    // result, since its work would otherwise be counted without any time.
    if (tile.start < 0.0 || tile.finish < tile.start) return {};
    // Only the part of a tile inside the timed interval counts as time, but its whole work is kept
    // and spread over that part.
    const double start = std::clamp(tile.start, 0.0, seconds);
    const double finish = std::clamp(tile.finish, 0.0, seconds);
    const double length = finish - start;
    total_work += tile_work[i];
    total_busy += length;
    if (length <= 0.0) {
      // Too quick to be timed: all of its work falls in the slice of its finish.
      const auto s = std::min<size_t>(static_cast<size_t>(finish / width), slices - 1);
      work[s] += tile_work[i];
      continue;
    }
    // A tile finishing exactly at the end would fall one past the last slice: with 20 slices over
    // 40 s, 40 / 2 gives 20, which the minimum brings back to 19.
    const auto first = std::min<size_t>(static_cast<size_t>(start / width), slices - 1);
    const auto last = std::min<size_t>(static_cast<size_t>(finish / width), slices - 1);
    // With slices of 2 s, a tile of work 8 rendered from 1 s to 5 s overlaps three slices by 1, 2
    // and 1 s and gives them work 2, 4 and 2.
    for (size_t s = first; s <= last; ++s) {
      const double overlap = std::min(finish, width * static_cast<double>(s + 1)) -
                             std::max(start, width * static_cast<double>(s));
      // A tile that ends exactly on a slice boundary reaches the next slice with no overlap.
      if (overlap <= 0.0) continue;
      work[s] += tile_work[i] * overlap / length;
      busy[s] += overlap;
    }
  }
  // Both totals are divisors, or lead to one, in the rates below.
  if (total_work <= 0.0 || total_busy <= 0.0) return {};

  // Work per rendering thread-second, relative to the run's.
  const double mean_rate = total_work / total_busy;
  // Skipped slices leave no gap here, so a position in rates is not a slice number. The slices
  // that remain have busy time above zero, which makes the division safe.
  std::vector<double> rates;
  for (int32_t s = 0; s < slices; ++s) {
    // A slice in which threads were busy for under a tenth of its time has too little in it.
    if (busy[s] < width * 0.1) continue;
    rates.push_back(work[s] / busy[s] / mean_rate);
  }
  // With 20 slices at least 10 must have a rate; a caller asking for only 4 needs all 4.
  if (static_cast<int32_t>(rates.size()) < std::min(kLeastSlices, slices)) return {};
  return rates;
}

RunQuality judge_run(const RunRecording& recording, std::span<const uint32_t> tile_work,
                     std::optional<double> other_load_before, const QualityLimits& limits) {
  // Empty power settings and answers add neither reasons nor notes.
  return judge_run(recording, tile_work, RunConditions{other_load_before, {}, {}}, limits);
}

RunQuality judge_run(const RunRecording& recording, std::span<const uint32_t> tile_work,
                     const RunConditions& conditions, const QualityLimits& limits) {
  const std::optional<double>& other_load_before = conditions.load_before;
  RunQuality quality;
  std::vector<QualityReason> reasons;

  if (recording.times_start && recording.times_end && recording.engine_cpu_seconds) {
    quality.other_load_percent = other_load_percent(*recording.times_start, *recording.times_end,
                                                    *recording.engine_cpu_seconds);
  }
  quality.other_load_before_percent = other_load_before;
  // The counts are unsigned, so a counter that went backwards would wrap to a huge number; it is
  // treated as not measured instead.
  if (recording.throttle_start && recording.throttle_end &&
      *recording.throttle_end >= *recording.throttle_start) {
    quality.throttle_events = *recording.throttle_end - *recording.throttle_start;
  }
  if (const auto range = busy_clock_range(recording.clock_samples_mhz, recording.threads)) {
    quality.clock_min_mhz = range->first;
    quality.clock_max_mhz = range->second;
  }
  quality.slice_throughput = slice_throughput(recording.tiles, tile_work, recording.seconds);
  if (!quality.slice_throughput.empty()) {
    const std::span<const double> rates = quality.slice_throughput;
    // 20 rates give quarters of 5 and 10 rates give 2, rounded down but never below 1.
    const size_t quarter = std::max<size_t>(rates.size() / 4, 1);
    const double first = mean(rates.first(quarter));
    const double last = mean(rates.last(quarter));
    // A first quarter at 1.05 and a last one at 0.84 give -20 %.
    if (first > 0.0) quality.drift_percent = (last / first - 1.0) * 100.0;
    quality.spread_percent = coefficient_of_variation(rates);
  }

  judge_placement(recording, quality);
  // Only the first reading is kept for the report, while power_reasons goes through all of them.
  if (!conditions.power_settings.empty())
    quality.power_settings = conditions.power_settings.front();
  quality.power_answers = conditions.power_answers;

  // The reasons, the most telling first.
  if (quality.other_load_percent && *quality.other_load_percent >= limits.other_load_percent) {
    // The limit is tested on the exact figure and only the text is rounded: 4.7 % stays below a
    // limit of 5 although it would print as 5 %. The checks below do the same.
    const double share = std::round(*quality.other_load_percent);
    reasons.push_back({format("other programs used %.0f %% of the CPU during the run", share),
                       format("other load %.0f %%", share)});
  }
  placement_reasons(recording, quality, reasons);
  // Notes go straight into the result, while reasons are gathered locally until all checks are
  // done.
  power_reasons(conditions, reasons, quality.notes);
  if (quality.throttle_events && *quality.throttle_events > 0) {
    const double events = static_cast<double>(*quality.throttle_events);
    reasons.push_back(
        {format(events == 1 ? "the processor throttled %.0f time"
                            : "the processor throttled %.0f times",
                events),
         format(events == 1 ? "throttled %.0f time" : "throttled %.0f times", events)});
  }
  // Both clocks are set together, so testing the lowest covers the highest. From 3000 to 3400 MHz
  // the range is 400 / 3400, about 11.8 %, which is past the default limit of 10.
  if (quality.clock_min_mhz && *quality.clock_max_mhz > 0.0 &&
      (*quality.clock_max_mhz - *quality.clock_min_mhz) / *quality.clock_max_mhz * 100.0 >=
          limits.clock_range_percent) {
    const std::string range = clock_range_text(*quality.clock_min_mhz, *quality.clock_max_mhz);
    reasons.push_back({"the clock varied from " + range, "clock " + range});
  }
  // Drift counts in both directions: a rise makes the first quarter suspect just as a fall does
  // the last.
  if (quality.drift_percent && std::abs(*quality.drift_percent) >= limits.drift_percent) {
    const double change = std::round(std::abs(*quality.drift_percent));
    if (*quality.drift_percent < 0) {
      reasons.push_back(
          {format("throughput fell %.0f %% from the first quarter to the last (heat or power "
                  "limits?)",
                  change),
           format("throughput fell %.0f %%", change)});
    } else {
      reasons.push_back(
          {format("throughput rose %.0f %% from the first quarter to the last (other load at "
                  "the start?)",
                  change),
           format("throughput rose %.0f %%", change)});
    }
  }
  if (quality.spread_percent && *quality.spread_percent >= limits.spread_percent) {
    const double spread = std::round(*quality.spread_percent);
    reasons.push_back({format("throughput varied by %.0f %% between slices of the run", spread),
                       format("throughput varied %.0f %%", spread)});
  }
  if (quality.other_load_before_percent &&
      *quality.other_load_before_percent >= limits.other_load_before_percent) {
    const double share = std::round(*quality.other_load_before_percent);
    reasons.push_back(
        {format("other programs used %.0f %% of the CPU in the second before the run", share),
         format("other load before the run %.0f %%", share)});
  }

  quality.reasons = std::move(reasons);
  // The flag follows from the reasons alone, so a check added below this point would not affect
  // the verdict.
  quality.clean = quality.reasons.empty();
  return quality;
}

std::string format_quality_line(const RunQuality& quality) {
  std::string notes;
  for (const QualityReason& note : quality.notes) notes += "; " + note.text;
  // A disturbed run lists its reasons and a clean one the figures that were measured; the notes
  // follow either.
  if (!quality.clean) {
    std::string line = "disturbed: ";
    for (size_t i = 0; i < quality.reasons.size(); ++i) {
      if (i > 0) line += "; ";
      line += quality.reasons[i].text;
    }
    return line + notes;
  }
  std::vector<std::string> figures;
  if (quality.other_load_percent) {
    figures.push_back(format("other load %.0f %%", std::round(*quality.other_load_percent)));
  }
  if (quality.drift_percent) {
    // Rounding -0.3 gives negative zero, which %+.0f would print as -0. Adding 0.0 makes it
    // positive zero, shown as +0.
    figures.push_back(
        format("throughput drift %+.0f %%", std::round(*quality.drift_percent) + 0.0));
  }
  if (quality.spread_percent) {
    figures.push_back(format("spread %.0f %%", std::round(*quality.spread_percent)));
  }
  if (quality.clock_min_mhz) {
    figures.push_back("clock " + clock_range_text(*quality.clock_min_mhz, *quality.clock_max_mhz));
  }
  // In a clean run from judge_run a measured count can only be 0, since any event would have been
  // a reason.
  if (quality.throttle_events) figures.push_back("no throttling");
  std::string line = "clean";
  // The first figure opens the parenthesis, which is closed below only if there was one.
  for (size_t i = 0; i < figures.size(); ++i) line += (i == 0 ? " (" : ", ") + figures[i];
  if (!figures.empty()) line += ")";
  return line + notes;
}

}  // namespace tarnwick
