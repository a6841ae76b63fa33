#include "cli/run_follow.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/console.h"
#include "cli/progress.h"

namespace tarnwick::cli {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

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

}  // namespace tarnwick::cli
