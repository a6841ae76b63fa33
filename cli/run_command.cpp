// tarnwick-cli run: the benchmark without a window. The run loop; the wait before a run, the
// progress during it and what is printed after it have files of their own.
#include <stb_image_write.h>

#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/idle_wait.h"
#include "cli/run_follow.h"
#include "cli/run_options.h"
#include "cli/run_recording.h"
#include "cli/run_report.h"
#include "cli/sustained_mode.h"
#include "common/run_type.h"
#include "run/benchmark_run.h"
#include "sys/logical_processors.h"

namespace tarnwick::cli {
namespace {

// What happens to a run whose image is wrong.
constexpr char kNotKept[] = "The result is not saved or submitted.";

}  // namespace

// The defaults quoted in this text, such as the 60 seconds of --wait-idle, are not derived from
// the code; parse_run_options holds the values that apply, so change both together.
const char* run_usage() {
  return "usage: tarnwick-cli run [single|multi|both] [options]\n"
         "  Renders the benchmark image and prints the score (120000 / seconds).\n"
         "  single: one worker thread; multi: one per logical processor; both (default): single,\n"
         "  then multi. Without workload options this is the official benchmark, exactly as the\n"
         "  window runs it (1920 x 1080, 128 samples per pixel, depth 50).\n"
         "  --quick          a fixed reduced image (480 x 270, 16 samples) for a smoke test;\n"
         "                   its score is not comparable\n"
         "  --size WxH       custom image size (custom workloads are not comparable)\n"
         "  --samples N      custom samples per pixel\n"
         "  --depth N        custom maximum path depth\n"
         "  --threads N      custom worker thread count (one run)\n"
         "  --json           one JSON object per run on stdout\n"
         "  --repeat N       N runs (N pairs with both), then the median, minimum, maximum and\n"
         "                   coefficient of variation of the scores, over all and over clean runs\n"
         "  --wait-idle[=SECONDS]  before each run, wait until other programs use under 10 % of\n"
         "                   the CPU, showing the busiest ones, at most SECONDS (60), then run\n"
         "  --png FILE       write the final image as PNG\n"
         "  --duration TIME  sustained mode (single or multi): runs back to back for TIME (90s,\n"
         "                   10m, 2h), each with its score, verdict, clocks and throttle events,\n"
         "                   then the first- and last-minute throughput, the drop from the best\n"
         "                   run and when the speed settled; nothing is saved or submitted\n"
         "  --svg FILE       with --duration: draw the score over time as an SVG picture\n"
         "  --save           append each official result to the history (tarnwick-cli history)\n"
         "  --submit         submit each official result to the leaderboard\n"
         "  --server HOST[:PORT]  leaderboard server for --submit (default: the built-in one)\n"
         "  --ca-file FILE   CA certificates to trust for --server\n"
         "  The image is checked against the known image of official and quick runs; a mismatch\n"
         "  means this machine computed wrongly, and such a result is neither saved nor\n"
         "  submitted (exit 1). Ctrl-C cancels the run and records nothing (exit 130); during\n"
         "  --repeat it ends the repetitions and prints the statistics of the finished runs.\n"
         "  After each score a line says whether the run was clean or disturbed, and why: other\n"
         "  programs' share of the CPU during the run and in the second before it, the change\n"
         "  of throughput over the run, the processors' clocks and thermal throttling, where\n"
         "  this machine exposes them.\n";
}

// Parses the options, then runs every configuration in options.runs once per repetition, printing
// and recording each result before the next run starts. A summary and the PNG follow the loop. Bad
// options leave as a UsageError, which main turns into a message and the usage exit code.
int run_command(const Args& args) {
  const RunOptions options = parse_run_options(args, processor_counts().usable);
  // Branches off before the recorder exists: the parser has already refused --save, --submit,
  // --repeat, --wait-idle and --png together with --duration.
  if (options.duration_seconds) return run_sustained(options);
  RunRecorder recorder(options);  // checks the history and server settings before any work

  // Must come before the loop, since the load wait, the progress display and the check between
  // them rely on interrupt_requested().
  watch_interrupts();

  if (!options.json) print_header(options);
  // One engine serves all the runs, so after the loop its pixels are still there for --png.
  BenchmarkEngine engine;
  const RunEnvironment environment = system_run_environment(PowerScope::machine);
  // Once set to failure it stays so: a later good run does not reset it, and a failed one does not
  // stop the loop.
  int exit_code = kExitOk;
  std::vector<CountedRun> counted;
  int32_t repetitions_done = 0;
  bool cancelled = false;
  // The `break`s below leave just the inner loop; testing `cancelled` here is what ends the
  // repetitions.
  for (int32_t repetition = 0; repetition < options.repeat && !cancelled; ++repetition) {
    if (options.repeat > 1 && !options.json) {
      std::printf("\nRepetition %d of %d\n", repetition + 1, options.repeat);
      std::fflush(stdout);
    }
    for (const BenchmarkConfig& config : options.runs) {
      // The test is for presence, not for the number, so --wait-idle=0 still takes the waiting
      // path. Either way the load found just before the run travels with the request.
      const std::optional<double> load_before = options.wait_idle_seconds
                                                    ? wait_for_idle(*options.wait_idle_seconds)
                                                    : measure_load_second();
      // Catches a Ctrl-C pressed during the wait or the measurement, while no run is in progress
      // and the engine has nothing to cancel.
      if (interrupt_requested()) {
        cancelled = true;
        break;
      }
      ActiveRun active =
          start_run(engine, RunRequest{config, options.workload, load_before}, environment);
      // Returns once the engine has stopped, whether the run completed or was cancelled; the empty
      // result of finish_run below tells the two apart.
      follow_run(engine, run_type_name(run_type_for_threads(config.thread_count)));
      const std::optional<FinishedRun> finished = finish_run(engine, std::move(active));
      if (!finished) {
        cancelled = true;
        break;
      }
      if (options.json) {
        print_json(*finished);
      } else {
        print_human(*finished);
      }
      // The score has already been printed at this point, so the mismatch is reported after it;
      // keep_run then refuses the run, which makes the exit code a failure.
      if (finished->image_wrong()) report_image_mismatch(*finished, kNotKept);
      if (!keep_run(*finished, recorder, counted)) exit_code = kExitFailure;
    }
    // Counts whole repetitions. With `both` and a Ctrl-C in the multi run of the third pair,
    // `counted` can hold 5 runs while this stays at 2.
    if (!cancelled) ++repetitions_done;
  }

  // Cancellation takes precedence: it returns its own exit code even if an earlier run failed, and
  // no PNG is written.
  if (cancelled) {
    if (options.repeat > 1) {
      std::fprintf(stderr,
                   "Run cancelled: the cancelled run was not recorded; the statistics cover the "
                   "finished runs.\n");
      print_summary(options, counted, repetitions_done);
    } else {
      std::fprintf(stderr, "Run cancelled: nothing was recorded.\n");
    }
    return kExitCancelled;
  }
  if (options.repeat > 1) print_summary(options, counted, repetitions_done);

  // The picture is that of the last run: with `both` the multi run, as single goes first, and with
  // --repeat the one of the final repetition.
  if (!options.png_path.empty()) {
    const std::vector<uint8_t> rgba = engine.pixels().snapshot();
    const int width = engine.pixels().width(), height = engine.pixels().height();
    // 4 is the number of channels and width * 4 the bytes from one row to the next, as the rows
    // are tightly packed RGBA. The function returns 0 on failure.
    if (!stbi_write_png(options.png_path.c_str(), width, height, 4, rgba.data(), width * 4)) {
      std::fprintf(stderr, "tarnwick-cli: could not write the image to %s\n",
                   options.png_path.c_str());
      exit_code = kExitFailure;
    }
  }
  return exit_code;
}

}  // namespace tarnwick::cli
