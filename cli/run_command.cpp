// tarnwick-cli run: the benchmark without a window.
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench/benchmark_engine.h"
#include "bench/image_check.h"
#include "bench/tile_work.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/progress.h"
#include "cli/run_options.h"
#include "cli/run_recording.h"
#include "cli/run_statistics.h"
#include "cli/sustained_mode.h"
#include "sys/proc_stat.h"
#include "sys/run_counters.h"

namespace tarnwick::cli {

namespace {

// A finished run, as the statistics of --repeat count it.
struct FinishedRun {
  std::string type;
  int32_t score = 0;
  bool clean = false;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sleeps in short steps, so that Ctrl-C is seen; false when it was.
bool sleep_unless_interrupted(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!interrupt_requested() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), end - std::chrono::steady_clock::now()));
  }
  return !interrupt_requested();
}

// Other programs' share of all processors' time over one second, with this program asleep;
// nullopt when the counters cannot be read (or Ctrl-C came).
std::optional<double> measure_load_second() {
  const std::optional<SystemTimes> before = read_system_times();
  if (!sleep_unless_interrupted(std::chrono::seconds(1)) || !before) return std::nullopt;
  const std::optional<SystemTimes> after = read_system_times();
  return after ? busy_percent(*before, *after) : std::nullopt;
}

// --wait-idle: measures the load second by second until other programs use less than
// kIdleLoadPercent, showing the busiest processes, for at most max_seconds; then runs anyway.
// Returns the last second's load, which is also the load before the run.
std::optional<double> wait_for_idle(int32_t max_seconds) {
  const bool terminal = stderr_is_terminal();
  const auto start = std::chrono::steady_clock::now();
  auto next_line = start;
  bool waited = false;
  while (true) {
    const std::vector<ProcessCpu> processes_before = read_process_cpu();
    const auto measured_at = std::chrono::steady_clock::now();
    const std::optional<double> load = measure_load_second();
    if (interrupt_requested() || !load) return load;
    if (*load < kIdleLoadPercent) {
      if (waited && terminal) std::fprintf(stderr, "\r\x1b[K");
      if (waited) std::fprintf(stderr, "The machine is idle enough: starting the run.\n");
      return load;
    }
    const std::vector<ProcessCpu> processes_after = read_process_cpu();
    const std::vector<ProcessShare> top = top_processes(
        processes_before, processes_after, seconds_since(measured_at), multi_thread_count(), 5);
    const double elapsed = seconds_since(start);
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.0f %%", kIdleLoadPercent);
    const std::string status = "Waiting for other programs to use under " + std::string(limit) +
                               " of the CPU: " + format_busy(*load, top);
    if (terminal) {
      std::fprintf(stderr, "\r%s (%.0f/%d s)\x1b[K", status.c_str(), elapsed, max_seconds);
    } else if (std::chrono::steady_clock::now() >= next_line) {
      std::fprintf(stderr, "%s (%.0f/%d s)\n", status.c_str(), elapsed, max_seconds);
      next_line += std::chrono::seconds(10);
    }
    waited = true;
    if (elapsed >= max_seconds) {
      std::fprintf(stderr, "%sStill busy after %d s: running anyway; the verdict will say so.\n",
                   terminal ? "\n" : "", max_seconds);
      return load;
    }
  }
}

// Waits for the run, drawing progress on stderr; turns Ctrl-C into a cancel request.
void follow_run(BenchmarkEngine& engine, const std::string& label) {
  const bool terminal = stderr_is_terminal();
  const auto start = std::chrono::steady_clock::now();
  auto next_line = start + std::chrono::seconds(10);
  bool told_cancel = false;

  while (engine.running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (interrupt_requested() && !told_cancel) {
      engine.cancel_requested = true;
      told_cancel = true;
      std::fprintf(stderr, "%sCancelling: waiting for the tiles in progress...\n",
                   terminal ? "\n" : "");
    }
    if (told_cancel) continue;
    const double elapsed = seconds_since(start);
    if (terminal) {
      std::fprintf(stderr, "\r%s %s\x1b[K", label.c_str(),
                   format_progress_bar(engine.tiles_done, engine.tile_count, elapsed, 30).c_str());
    } else if (std::chrono::steady_clock::now() >= next_line) {
      std::fprintf(
          stderr, "%s\n",
          format_progress_line(label, engine.tiles_done, engine.tile_count, elapsed).c_str());
      next_line += std::chrono::seconds(10);
    }
  }
  if (terminal && !told_cancel) std::fprintf(stderr, "\r\x1b[K");
}

void print_header(const RunOptions& options) {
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

void print_human(const RunResult& result, const std::string& sha256, std::optional<bool> verified,
                 const RunQuality& quality) {
  std::printf("%s-core: score %d (%.3f s, %d thread%s, finished %s)\n",
              is_single_run(result.type) ? "Single" : "Multi", result.score, result.seconds,
              result.threads, result.threads == 1 ? "" : "s", result.date.c_str());
  if (!verified) {
    std::printf("  image sha256 %s (custom workload: no reference)\n", sha256.c_str());
  } else if (*verified) {
    std::printf("  image verified (sha256 %s)\n", sha256.c_str());
  }
  std::printf("  quality: %s\n", format_quality_line(quality).c_str());
  std::fflush(stdout);
}

void print_json(const RunResult& result, const BenchmarkConfig& config, Workload workload,
                const std::string& sha256, std::optional<bool> verified,
                const RunQuality& quality) {
  nlohmann::ordered_json out;
  out["type"] = result.type;
  out["workload"] = workload_name(workload);
  out["score"] = result.score;
  out["seconds"] = result.seconds;
  out["threads"] = result.threads;
  out["date"] = result.date;
  out["width"] = config.width;
  out["height"] = config.height;
  out["samples"] = config.samples_per_pixel;
  out["depth"] = config.max_depth;
  out["image_sha256"] = sha256;
  out["verified"] = verified ? nlohmann::ordered_json(*verified) : nlohmann::ordered_json();
  out["quality"] = quality_json(quality);
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);
}

// The statistics of the finished runs of each type, over all of them and over the clean ones.
void print_summary(const RunOptions& options, const std::vector<FinishedRun>& finished,
                   int32_t repetitions_done) {
  std::vector<std::string> types;
  for (const BenchmarkConfig& config : options.runs) {
    const std::string type = run_type_for_threads(config.thread_count);
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  const auto scores = [&](const std::string& type, bool clean_only) {
    std::vector<int32_t> list;
    for (const FinishedRun& run : finished) {
      if (run.type == type && (run.clean || !clean_only)) list.push_back(run.score);
    }
    return list;
  };

  if (options.json) {
    nlohmann::ordered_json summary;
    summary["repeat"] = options.repeat;
    summary["repetitions_done"] = repetitions_done;
    for (const std::string& type : types) {
      summary[type]["all"] = statistics_json(score_statistics(scores(type, false)));
      summary[type]["clean"] = statistics_json(score_statistics(scores(type, true)));
    }
    nlohmann::ordered_json out;
    out["summary"] = summary;
    std::printf("%s\n", out.dump().c_str());
  } else {
    std::printf("\nStatistics of %d of %d repetitions:\n", repetitions_done, options.repeat);
    for (const std::string& type : types) {
      const ScoreStatistics all = score_statistics(scores(type, false));
      const ScoreStatistics clean = score_statistics(scores(type, true));
      std::printf("  %s, all %d run%s: %s\n", type.c_str(), all.runs, all.runs == 1 ? "" : "s",
                  format_statistics(all).c_str());
      std::printf("  %s, %d clean run%s: %s\n", type.c_str(), clean.runs,
                  clean.runs == 1 ? "" : "s", format_statistics(clean).c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace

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

int run_command(const Args& args) {
  const RunOptions options = parse_run_options(args, multi_thread_count());
  if (options.duration_seconds) return run_sustained(options);
  RunRecorder recorder(options);  // checks the history and server settings before any work

  watch_interrupts();

  if (!options.json) print_header(options);
  BenchmarkEngine engine;
  int exit_code = kExitOk;
  std::vector<FinishedRun> finished;
  int32_t repetitions_done = 0;
  bool cancelled = false;
  for (int32_t repetition = 0; repetition < options.repeat && !cancelled; ++repetition) {
    if (options.repeat > 1 && !options.json) {
      std::printf("\nRepetition %d of %d\n", repetition + 1, options.repeat);
      std::fflush(stdout);
    }
    for (const BenchmarkConfig& config : options.runs) {
      const std::optional<double> load_before = options.wait_idle_seconds
                                                    ? wait_for_idle(*options.wait_idle_seconds)
                                                    : measure_load_second();
      if (interrupt_requested()) {
        cancelled = true;
        break;
      }
      engine.start(config);
      follow_run(engine, run_type_for_threads(config.thread_count));
      if (!engine.result_ready) {
        cancelled = true;
        break;
      }
      const RunResult result = take_result(engine);
      const RunQuality quality = judge_run(result.recording, tile_work_for(config), load_before);
      const std::string sha256 = image_sha256(engine.pixels);
      const std::optional<bool> verified = verify_image(options.workload, sha256);

      if (options.json) {
        print_json(result, config, options.workload, sha256, verified, quality);
      } else {
        print_human(result, sha256, verified, quality);
      }
      if (verified == false) {
        std::fprintf(stderr,
                     "IMAGE MISMATCH: this machine rendered a different image (sha256 %s, "
                     "expected %s). On a correct build this means the processor computed "
                     "wrongly: an unstable overclock or broken compiler flags. The result is not "
                     "saved or submitted.\n",
                     sha256.c_str(), expected_image_sha256(options.workload)->c_str());
        exit_code = kExitFailure;
        continue;  // a wrong image's time is no score, not even in the statistics
      }
      finished.push_back({result.type, result.score, quality.clean});
      if (!recorder.record(result.type, result.score, result.seconds, result.threads,
                           result.date)) {
        exit_code = kExitFailure;
      }
    }
    if (!cancelled) ++repetitions_done;
  }

  if (cancelled) {
    if (options.repeat > 1) {
      std::fprintf(stderr,
                   "Run cancelled: the cancelled run was not recorded; the statistics cover the "
                   "finished runs.\n");
      print_summary(options, finished, repetitions_done);
    } else {
      std::fprintf(stderr, "Run cancelled: nothing was recorded.\n");
    }
    return kExitCancelled;
  }
  if (options.repeat > 1) print_summary(options, finished, repetitions_done);

  if (!options.png_path.empty()) {
    const std::vector<uint8_t> rgba = engine.pixels.snapshot();
    const int width = engine.pixels.width(), height = engine.pixels.height();
    if (!stbi_write_png(options.png_path.c_str(), width, height, 4, rgba.data(), width * 4)) {
      std::fprintf(stderr, "tarnwick-cli: could not write the image to %s\n",
                   options.png_path.c_str());
      exit_code = kExitFailure;
    }
  }
  return exit_code;
}

}  // namespace tarnwick::cli
