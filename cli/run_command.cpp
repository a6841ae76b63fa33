// tarnwick-cli run: the benchmark without a window.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>
#include <thread>

#include "bench/benchmark_engine.h"
#include "bench/image_check.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/run_options.h"
#include "cli/run_recording.h"

namespace tarnwick::cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int) {
  interrupted = 1;
  // A second Ctrl-C ends the program at once instead of waiting for the tiles in progress.
  std::signal(SIGINT, SIG_DFL);
}

struct RunResult {
  std::string type;
  int32_t score = 0;
  double seconds = 0.0;
  int32_t threads = 0;
  std::string date;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits for the run, drawing progress on stderr; turns Ctrl-C into a cancel request.
void follow_run(BenchmarkEngine& engine, const std::string& label) {
  const bool terminal = isatty(STDERR_FILENO);
  const auto start = std::chrono::steady_clock::now();
  auto next_line = start + std::chrono::seconds(10);
  bool told_cancel = false;

  while (engine.running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (interrupted && !told_cancel) {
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
      std::fprintf(stderr, "%s\n",
                   format_progress_line(label, engine.tiles_done, engine.tile_count, elapsed)
                       .c_str());
      next_line += std::chrono::seconds(10);
    }
  }
  if (terminal && !told_cancel) std::fprintf(stderr, "\r\x1b[K");
}

RunResult take_result(BenchmarkEngine& engine) {
  RunResult result{engine.result_type, engine.result_score, engine.result_seconds,
                   engine.result_threads, engine.result_date};
  engine.result_ready.exchange(false);
  return result;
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

void print_human(const RunResult& result, const std::string& sha256,
                 std::optional<bool> verified) {
  std::printf("%s-core: score %d (%.3f s, %d thread%s, finished %s)\n",
              result.type == "single" ? "Single" : "Multi", result.score, result.seconds,
              result.threads, result.threads == 1 ? "" : "s", result.date.c_str());
  if (!verified) {
    std::printf("  image sha256 %s (custom workload: no reference)\n", sha256.c_str());
  } else if (*verified) {
    std::printf("  image verified (sha256 %s)\n", sha256.c_str());
  }
  std::fflush(stdout);
}

void print_json(const RunResult& result, const BenchmarkConfig& config, Workload workload,
                const std::string& sha256, std::optional<bool> verified) {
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
  std::printf("%s\n", out.dump().c_str());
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
         "  --png FILE       write the final image as PNG\n"
         "  --save           append each official result to the history (tarnwick-cli history)\n"
         "  --submit         submit each official result to the leaderboard\n"
         "  --server HOST[:PORT]  leaderboard server for --submit (default: the built-in one)\n"
         "  --ca-file FILE   CA certificates to trust for --server\n"
         "  The image is checked against the known image of official and quick runs; a mismatch\n"
         "  means this machine computed wrongly, and such a result is neither saved nor\n"
         "  submitted (exit 1). Ctrl-C cancels the run and records nothing (exit 130).\n";
}

int run_command(const Args& args) {
  const RunOptions options = parse_run_options(args, multi_thread_count());
  if (options.help) {
    std::printf("%s", run_usage());
    return kExitOk;
  }
  RunRecorder recorder(options);  // checks the history and server settings before any work

  interrupted = 0;
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);

  if (!options.json) print_header(options);
  BenchmarkEngine engine;
  int exit_code = kExitOk;
  for (const BenchmarkConfig& config : options.runs) {
    engine.start(config);
    follow_run(engine, run_type_for_threads(config.thread_count));
    if (!engine.result_ready) {
      std::fprintf(stderr, "Run cancelled: nothing was recorded.\n");
      return kExitCancelled;
    }
    const RunResult result = take_result(engine);
    const std::string sha256 = image_sha256(engine.pixels);
    const std::optional<bool> verified = verify_image(options.workload, sha256);

    if (options.json) {
      print_json(result, config, options.workload, sha256, verified);
    } else {
      print_human(result, sha256, verified);
    }
    if (verified == false) {
      std::fprintf(stderr,
                   "IMAGE MISMATCH: this machine rendered a different image (sha256 %s, expected "
                   "%s). On a correct build this means the processor computed wrongly: an "
                   "unstable overclock or broken compiler flags. The result is not saved or "
                   "submitted.\n",
                   sha256.c_str(), expected_image_sha256(options.workload)->c_str());
      exit_code = kExitFailure;
      continue;
    }
    if (!recorder.record(result.type, result.score, result.seconds, result.threads, result.date)) {
      exit_code = kExitFailure;
    }
  }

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
