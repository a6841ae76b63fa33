/*
 * Prints the results of the run command, either as text for people or as one JSON object per line
 * for programs. Results and statistics go to stdout, while an image mismatch goes to stderr and so
 * cannot break up the JSON lines. The functions keep no state: each prints what it is handed, and
 * the statistics are computed in cli/run_statistics.cpp and only laid out here. Everything written
 * to stdout is flushed before the function returns, so a reader on a pipe gets a result when it is
 * ready and not when the buffer fills.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/machine_report.h"
#include "cli/run_statistics.h"
#include "common/run_type.h"

namespace tarnwick::cli {

void print_header(const RunOptions& options) {
  // The first entry supplies the size, samples and depth shown for the whole command. options.runs
  // must not be empty, because front() on an empty vector is undefined.
  const BenchmarkConfig& config = options.runs.front();
  const char* what = options.workload == Workload::official ? "benchmark"
                     : options.workload == Workload::quick  ? "quick smoke test"
                                                            : "custom workload";
  std::printf("Tarnwick %s: %d x %d, %d samples per pixel, depth %d\n", what, config.width,
              config.height, config.samples_per_pixel, config.max_depth);
  if (options.workload != Workload::official) {
    std::printf("Not comparable: scores of this workload mean nothing next to official ones.\n");
  }
  std::fflush(stdout);
}

void print_human(const FinishedRun& run) {
  const RunResult& result = run.result;
  const std::string& sha256 = run.image_sha256;
  const std::optional<bool> verified = run.image_verified();
  std::printf("%s-core: score %d (%.3f s, %d thread%s, finished %s)\n",
              result.type() == RunType::single ? "Single" : "Multi", result.score, result.seconds,
              result.threads(), result.threads() == 1 ? "" : "s", result.date.c_str());
  // This asks whether there is an answer at all, not whether the answer is no. A false answer
  // prints no image line here; report_image_mismatch has the text for that case.
  if (!verified) {
    std::printf("  image sha256 %s (custom workload: no reference)\n", sha256.c_str());
  } else if (*verified) {
    std::printf("  image verified (sha256 %s)\n", sha256.c_str());
  }
  std::printf("  quality: %s\n", format_quality_line(run.quality).c_str());
  std::fflush(stdout);
}

void print_json(const FinishedRun& run) {
  const RunResult& result = run.result;
  const std::optional<bool> verified = run.image_verified();
  const BenchmarkConfig& config = result.config;
  // An ordered_json keeps the order of insertion, so the order of these assignments is the order
  // of the keys in the printed line.
  nlohmann::ordered_json out;
  out["type"] = run_type_name(result.type());
  out["workload"] = workload_name(run.workload);
  out["score"] = result.score;
  out["seconds"] = result.seconds;
  // The CPU time of the run's threads within the timed interval, where the system reports it.
  const std::optional<double>& cpu = result.recording.engine_cpu_seconds;
  // A default-constructed JSON value is null, so the key stays in the object and an unreported
  // time cannot be mistaken for 0 seconds.
  out["cpu_seconds"] = cpu ? nlohmann::ordered_json(*cpu) : nlohmann::ordered_json();
  out["threads"] = result.threads();
  out["date"] = result.date;
  out["width"] = config.width;
  out["height"] = config.height;
  out["samples"] = config.samples_per_pixel;
  out["depth"] = config.max_depth;
  out["image_sha256"] = run.image_sha256;
  out["verified"] = verified ? nlohmann::ordered_json(*verified) : nlohmann::ordered_json();
  out["quality"] = quality_json(run.quality);
  out["machine"] = this_machine_json();
  // Names come from the machine; a byte that is not UTF-8 is replaced rather than failing.
  std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

void print_summary(const RunOptions& options, const std::vector<CountedRun>& finished,
                   int32_t repetitions_done) {
  // Each type is listed once, in the order it first appears in the options: single, multi, single
  // gives single, multi. The list comes from what was asked for, so a type with no finished run
  // still gets its entry.
  std::vector<RunType> types;
  for (const BenchmarkConfig& config : options.runs) {
    const RunType type = run_type_for_threads(config.thread_count);
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  // Picks the scores of one type, and with clean_only just the undisturbed ones. With single runs
  // of 100 (clean) and 90 (disturbed), false gives {100, 90} and true gives {100}.
  const auto scores = [&](RunType type, bool clean_only) {
    std::vector<int32_t> list;
    for (const CountedRun& run : finished) {
      if (run.type == type && (run.clean || !clean_only)) list.push_back(run.score);
    }
    return list;
  };

  if (options.json) {
    nlohmann::ordered_json summary;
    summary["repeat"] = options.repeat;
    summary["repetitions_done"] = repetitions_done;
    for (const RunType type : types) {
      // The first write through operator[] creates the object for the type, and the next line adds
      // to the same object.
      summary[run_type_name(type)]["all"] = statistics_json(score_statistics(scores(type, false)));
      summary[run_type_name(type)]["clean"] = statistics_json(score_statistics(scores(type, true)));
    }
    summary["machine"] = this_machine_json();
    nlohmann::ordered_json out;
    // The extra "summary" level lets a reader tell this line from the result lines of print_json,
    // which have no such key.
    out["summary"] = summary;
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    std::printf("\nStatistics of %d of %d repetitions:\n", repetitions_done, options.repeat);
    for (const RunType type : types) {
      const ScoreStatistics all = score_statistics(scores(type, false));
      const ScoreStatistics clean = score_statistics(scores(type, true));
      std::printf("  %s, all %d run%s: %s\n", run_type_name(type), all.runs,
                  all.runs == 1 ? "" : "s", format_statistics(all).c_str());
      std::printf("  %s, %d clean run%s: %s\n", run_type_name(type), clean.runs,
                  clean.runs == 1 ? "" : "s", format_statistics(clean).c_str());
    }
  }
  std::fflush(stdout);
}

// The temporary string from value_or lives until the fprintf call ends, so its c_str() stays valid
// while it is printed; without an expected hash that place is left blank.
void report_image_mismatch(const FinishedRun& run, const char* consequence) {
  std::fprintf(stderr,
               "IMAGE MISMATCH: this machine rendered a different image (sha256 %s, expected %s). "
               "On a correct build this means the processor computed wrongly: an unstable "
               "overclock, heat or faulty memory, or broken compiler flags. %s\n",
               run.image_sha256.c_str(), run.expected_sha256.value_or("").c_str(), consequence);
}

}  // namespace tarnwick::cli
