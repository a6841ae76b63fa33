/*
 * Computes and formats the figures reported around runs: score statistics, the quality object of a
 * run's JSON line, and the list of processes that load the machine. Scores pass through
 * score_statistics into a ScoreStatistics, which format_statistics and statistics_json render;
 * both look at its run count to tell "no runs" from figures that are really zero. quality_json
 * copies the measured values and takes the power part from power_json. Optional values that are
 * absent become null with their key kept, so readers find the same keys whether or not a figure
 * was measured. No state is kept between calls.
 */
#include "cli/run_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <unordered_map>

namespace tarnwick::cli {

namespace {

// Null keeps a figure that was not measured apart from a measured 0.0.
nlohmann::ordered_json optional_json(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// A score figure: whole numbers as such, a median between two scores with its half.
std::string figure(double value) {
  char text[32];
  // One decimal is exact for these values, since the median of two whole scores ends in .0 or .5:
  // 101 and 104 give 102.5, while 101 and 103 give 102.
  std::snprintf(text, sizeof text, value == std::floor(value) ? "%.0f" : "%.1f", value);
  return text;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// For plain strings that mark a missing value by being empty, where optional_text handles real
// optionals.
nlohmann::ordered_json text_or_null(const std::string& value) {
  return value.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(value);
}

// The settings read at the start of the run, each system's own, and the requests' answers.
nlohmann::ordered_json power_json(const RunQuality& quality) {
  nlohmann::ordered_json out;
  // Stays null until a key is set. When power settings exist, on_battery is set in both branches'
  // wake, so a null at the end means that no settings were read.
  nlohmann::ordered_json settings;
  if (const std::optional<PowerSettings>& power = quality.power_settings) {
    // The flag decides which keys appear: plan, mode, energy saver and efficiency mode, or the
    // cpufreq and pstate group. Only on_battery is common to both.
    if (power->windows) {
      settings["plan"] = optional_text(power->power_scheme);
      // The name is looked up only when there is an identifier, because dereferencing an empty
      // optional is undefined.
      settings["plan_name"] = optional_text(
          power->power_scheme ? power_scheme_name(*power->power_scheme) : std::nullopt);
      settings["mode"] = optional_text(power->power_overlay);
      settings["mode_name"] = optional_text(
          power->power_overlay ? power_overlay_name(*power->power_overlay) : std::nullopt);
      settings["energy_saver"] = power->energy_saver ? nlohmann::ordered_json(*power->energy_saver)
                                                     : nlohmann::ordered_json();
      settings["efficiency_mode"] =
          power->throttling ? nlohmann::ordered_json(power->throttling->efficiency_mode())
                            : nlohmann::ordered_json();
    } else {
      // Created as an array up front, so a machine without any policy yields [] and not a missing
      // key.
      settings["cpufreq"] = nlohmann::ordered_json::array();
      for (const CpufreqPolicy& policy : power->cpufreq) {
        // Each inner pair starts with a string, so the JSON library turns the list into an object
        // and not into an array of arrays.
        settings["cpufreq"].push_back(
            {{"driver", policy.driver},
             {"governor", policy.governor},
             {"energy_preference", text_or_null(policy.energy_preference)}});
      }
      settings["intel_pstate"] = text_or_null(power->intel_pstate_status);
      settings["amd_pstate"] = text_or_null(power->amd_pstate_status);
      settings["platform_profile"] = text_or_null(power->platform_profile);
    }
    settings["on_battery"] =
        power->on_battery ? nlohmann::ordered_json(*power->on_battery) : nlohmann::ordered_json();
  }
  out["settings"] = settings.is_null() ? nlohmann::ordered_json() : settings;
  out["requests"] = nlohmann::ordered_json::array();
  for (const PowerAnswer& answer : quality.power_answers) {
    out["requests"].push_back({{"request", answer.request},
                               {"answer", power_state_name(answer.state)},
                               {"detail", text_or_null(answer.detail)}});
  }
  return out;
}

}  // namespace

ScoreStatistics score_statistics(std::span<const int32_t> scores) {
  ScoreStatistics statistics;
  statistics.runs = static_cast<int32_t>(scores.size());
  // Leaves every figure at 0 with runs at 0, and keeps front() and back() below from being called
  // on an empty vector.
  if (scores.empty()) return statistics;
  // Sorting a copy leaves the caller's scores in their order, and summing doubles avoids
  // overflowing int32_t.
  std::vector<double> sorted(scores.begin(), scores.end());
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  // Of 10, 20, 30 the middle index 3 / 2 = 1 gives 20. Of 10, 20, 30, 40 the entries at 1 and 2
  // give (20 + 30) / 2 = 25.
  statistics.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
  statistics.min = sorted.front();
  statistics.max = sorted.back();
  const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(n);
  // The sample deviation divides by n - 1, so it needs two runs, and the mean is a divisor too.
  // Scores 90, 100 and 110 have mean 100 and squares 200, so sqrt(200 / 2) = 10 and the CV is 10
  // %.
  if (n >= 2 && mean > 0.0) {
    double squares = 0.0;
    for (const double s : sorted) squares += (s - mean) * (s - mean);
    statistics.cv_percent = std::sqrt(squares / static_cast<double>(n - 1)) / mean * 100.0;
  }
  return statistics;
}

std::string format_statistics(const ScoreStatistics& statistics) {
  if (statistics.runs == 0) return "no runs";
  char cv[32];
  std::snprintf(cv, sizeof cv, "%.1f %%", statistics.cv_percent);
  return "median " + figure(statistics.median) + ", min " + figure(statistics.min) + ", max " +
         figure(statistics.max) + ", CV " + cv;
}

nlohmann::ordered_json statistics_json(const ScoreStatistics& statistics) {
  nlohmann::ordered_json out;
  // Without runs the zeros in the struct are only defaults, so they are written as null while
  // "runs" still says 0.
  const bool any = statistics.runs > 0;
  out["runs"] = statistics.runs;
  out["median"] = any ? nlohmann::ordered_json(statistics.median) : nlohmann::ordered_json();
  out["min"] = any ? nlohmann::ordered_json(statistics.min) : nlohmann::ordered_json();
  out["max"] = any ? nlohmann::ordered_json(statistics.max) : nlohmann::ordered_json();
  out["cv_percent"] =
      any ? nlohmann::ordered_json(statistics.cv_percent) : nlohmann::ordered_json();
  return out;
}

nlohmann::ordered_json quality_json(const RunQuality& quality) {
  nlohmann::ordered_json out;
  out["verdict"] = quality.verdict();
  out["reasons"] = nlohmann::ordered_json::array();
  for (const QualityReason& reason : quality.reasons) out["reasons"].push_back(reason.text);
  out["other_load_percent"] = optional_json(quality.other_load_percent);
  out["other_load_before_percent"] = optional_json(quality.other_load_before_percent);
  out["throughput_drift_percent"] = optional_json(quality.drift_percent);
  out["throughput_spread_percent"] = optional_json(quality.spread_percent);
  // An empty list is written as null, not as [], in line with the other figures that were not
  // measured.
  out["throughput_slices"] = quality.slice_throughput.empty()
                                 ? nlohmann::ordered_json()
                                 : nlohmann::ordered_json(quality.slice_throughput);
  out["clock_min_mhz"] = optional_json(quality.clock_min_mhz);
  out["clock_max_mhz"] = optional_json(quality.clock_max_mhz);
  out["throttle_events"] = quality.throttle_events
                               ? nlohmann::ordered_json(*quality.throttle_events)
                               : nlohmann::ordered_json();
  out["notes"] = nlohmann::ordered_json::array();
  for (const QualityReason& note : quality.notes) out["notes"].push_back(note.text);
  nlohmann::ordered_json placement;
  placement["groups"] = quality.placement_groups;
  placement["processors"] = quality.placement_processors
                                ? nlohmann::ordered_json(*quality.placement_processors)
                                : nlohmann::ordered_json();
  placement["refused"] = quality.placement_refused;
  out["placement"] = placement;
  out["power"] = power_json(quality);
  return out;
}

std::vector<ProcessShare> top_processes(std::span<const ProcessCpu> before,
                                        std::span<const ProcessCpu> after, double seconds,
                                        int32_t cpu_count, size_t count) {
  std::vector<ProcessShare> shares;
  // Written as a negated comparison so that a NaN interval is turned away as well as zero and
  // negative ones; the division below needs both values positive.
  if (!(seconds > 0.0) || cpu_count < 1) return shares;
  // Indexed by process id to find each earlier reading directly. Only processes in the second list
  // are reported, so one that ended in between does not appear.
  std::unordered_map<int32_t, double> earlier;
  for (const ProcessCpu& p : before) earlier[p.pid] = p.cpu_seconds;
  for (const ProcessCpu& p : after) {
    const auto found = earlier.find(p.pid);
    const double used = p.cpu_seconds - (found == earlier.end() ? 0.0 : found->second);
    // Drops processes that used no time, and any whose reading went down.
    if (used <= 0.0) continue;
    // The share is of all processors together: 1 s of CPU time over a 2 s interval on 4 processors
    // is 1 / (2 * 4) = 12.5 %.
    shares.push_back({p.name, used / (seconds * cpu_count) * 100.0});
  }
  // The stable sort keeps processes with equal shares in the order of the second list.
  std::stable_sort(shares.begin(), shares.end(), [](const ProcessShare& a, const ProcessShare& b) {
    return a.percent > b.percent;
  });
  // The check matters because resize on a shorter list would pad it with nameless entries.
  if (shares.size() > count) shares.resize(count);
  return shares;
}

std::string format_busy(double other_percent, std::span<const ProcessShare> top) {
  // The buffer holds one piece at a time and snprintf cuts a piece at 95 characters; the whole
  // line grows in the std::string.
  char text[96];
  std::snprintf(text, sizeof text, "other programs use %.0f %% of the CPU", other_percent);
  std::string line = text;
  for (size_t i = 0; i < top.size(); ++i) {
    // The first entry opens the bracket and later ones add a comma; it is closed below only if
    // there was an entry.
    std::snprintf(text, sizeof text, "%s%s %.0f %%", i == 0 ? " (" : ", ", top[i].name.c_str(),
                  top[i].percent);
    line += text;
  }
  if (!top.empty()) line += ")";
  return line;
}

}  // namespace tarnwick::cli
