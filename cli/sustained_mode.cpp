/*
 * Repeats one benchmark configuration for a set time to show how its score holds up. Each run is
 * rendered through run_placed, has its image checked, is appended to a SustainedSeries and is
 * printed at once. Progress goes to stderr and the line for each run to stdout. Running out of
 * time, a cancelled run and a wrong image all leave the loop for the same final report, which is
 * made from the series collected so far.
 */
#include "cli/sustained_mode.h"

#include <chrono>
#include <cstdio>

#include "bench/image_check.h"
#include "cli/console.h"
#include "cli/machine_report.h"
#include "cli/pinned_run.h"
#include "cli/progress.h"
#include "cli/run_report.h"
#include "cli/sustained_report.h"
#include "cli/svg.h"
#include "sys/system_info.h"

namespace tarnwick::cli {

int run_sustained(const RunOptions& options) {
  watch_interrupts();
  const BenchmarkConfig& config = options.runs.front();
  SustainedSeries series;
  series.type = run_type_name(run_type_for_threads(config.thread_count));
  series.workload = workload_name(options.workload);
  // Dereferenced without a check, so the caller must have set a duration.
  series.duration_seconds = *options.duration_seconds;
  series.machine = probe_system_info().cpu_name;
  series.machine_block = this_machine_json();
  series.date = local_time_text();
  const std::optional<std::string> expected = expected_image_sha256(options.workload);
  // Written in advance for the whole series. It stays true because the loop stops at the first
  // wrong image and replaces this text.
  series.image_check = expected ? "every image verified (sha256 " + expected->substr(0, 8) + "…)"
                                : "custom workload: no reference image";
  // In JSON mode this heading is left out so that stdout carries only JSON lines.
  if (!options.json) {
    std::printf(
        "Tarnwick sustained run: %s, %d x %d, %d samples per pixel, back to back for %s "
        "(nothing is saved or submitted)\n",
        series.type.c_str(), config.width, config.height, config.samples_per_pixel,
        format_duration(series.duration_seconds).c_str());
    std::fflush(stdout);
  }

  BenchmarkEngine engine;
  const RunEnvironment environment = system_run_environment(PowerScope::machine);
  int exit_code = kExitOk;
  bool cancelled = false;
  // A steady clock keeps the elapsed time right when the system time is changed during the series.
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // The time is checked only between runs, so the last run may end after the limit. With 60 s
  // asked for and runs of 25 s, runs start at about 0, 25 and 50 s and the series ends near 75 s.
  while (elapsed() < series.duration_seconds) {
    std::fprintf(stderr, "run %zu, %s of %s...\n", series.runs.size() + 1,
                 format_duration(elapsed()).c_str(),
                 format_duration(series.duration_seconds).c_str());
    const std::optional<PlacedRun> placed =
        run_placed(engine, RunRequest{config, options.workload, std::nullopt}, environment, {});
    if (!placed) {
      cancelled = true;
      break;
    }
    const FinishedRun& finished = placed->run;
    // The wrong run is never appended, so its score stays out of the summary; its number is
    // therefore the size plus one.
    if (finished.image_wrong()) {
      report_image_mismatch(finished, "The series stops here.");
      series.image_check = "IMAGE MISMATCH in run " + std::to_string(series.runs.size() + 1) +
                           ": the series stopped there";
      exit_code = kExitFailure;
      break;
    }
    SustainedRun run;
    // elapsed() is read after the run, so the first value is the run's end within the series and
    // includes gaps between runs; the second is the run's own time.
    run.timing = {elapsed(), finished.result.seconds, static_cast<double>(finished.result.score)};
    run.clean = finished.quality.clean;
    for (const QualityReason& reason : finished.quality.reasons) {
      run.reasons += (run.reasons.empty() ? "" : "; ") + reason.short_text;
    }
    run.clock_min_mhz = finished.quality.clock_min_mhz;
    run.clock_max_mhz = finished.quality.clock_max_mhz;
    run.throttle_events = finished.quality.throttle_events;
    series.runs.push_back(run);
    // Taken after the push, so numbering starts at 1 and matches the progress line.
    const int32_t number = static_cast<int32_t>(series.runs.size());
    if (options.json) {
      std::printf("%s\n", sustained_run_json(number, run).dump().c_str());
    } else {
      std::printf("%s\n", format_sustained_run(number, run).c_str());
    }
    std::fflush(stdout);
  }

  // The text and JSON summaries are both built here whatever the mode, while the picture is passed
  // as a function and drawn only if that is called.
  return finish_report(
      cancelled, "Cancelled: the runs measured so far follow.", options.json,
      sustained_summary_json(series).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      format_sustained_summary(series), options.svg_path, [&] { return sustained_svg(series); },
      exit_code);
}

}  // namespace tarnwick::cli
