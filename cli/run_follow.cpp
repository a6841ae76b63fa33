/*
 * Polls a running engine until it stops, passing on Ctrl-C as a cancel request. The waiting loop
 * knows nothing of output; the progress display is built on it by supplying one callback for each
 * look and one for the moment of cancelling. Both run on the waiting thread, between sleeps.
 */
#include "cli/run_follow.h"

#include <cstdio>
#include <thread>

#include "cli/console.h"
#include "cli/progress.h"

namespace tarnwick::cli {

bool wait_for_run(BenchmarkEngine& engine, std::chrono::milliseconds spacing,
                  const std::function<void()>& tick, const std::function<void()>& on_cancel) {
  bool cancelled = false;
  while (engine.running()) {
    std::this_thread::sleep_for(spacing);
    // Cancelling is a request, so the loop goes on until the engine has stopped. The flag keeps
    // the request and the message from repeating, and stops the ticks so that no bar is drawn over
    // the message.
    if (interrupt_requested() && !cancelled) {
      engine.cancel();
      cancelled = true;
      if (on_cancel) on_cancel();
    }
    if (!cancelled && tick) tick();
  }
  return cancelled;
}

void follow_run(BenchmarkEngine& engine, const std::string& label) {
  const bool terminal = stderr_is_terminal();
  auto next_line = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const bool cancelled = wait_for_run(
      engine, std::chrono::milliseconds(100),
      [&] {
        const RunProgress progress = engine.progress();
        if (terminal) {
          // The carriage return redraws in place, and the escape sequence erases the rest of a
          // longer previous bar, for instance when the estimate disappears at the last tile.
          std::fprintf(stderr, "\r%s %s\x1b[K", label.c_str(),
                       format_progress_bar(progress.tiles_done, progress.tile_count,
                                           progress.elapsed_seconds, 30)
                           .c_str());
        } else if (std::chrono::steady_clock::now() >= next_line) {
          std::fprintf(stderr, "%s\n",
                       format_progress_line(label, progress.tiles_done, progress.tile_count,
                                            progress.elapsed_seconds)
                           .c_str());
          // Advances the deadline itself instead of restarting from now, so late looks do not add
          // up and the lines stay on a ten-second grid.
          next_line += std::chrono::seconds(10);
        }
      },
      [&] {
        std::fprintf(stderr, "%sCancelling: waiting for the tiles in progress...\n",
                     terminal ? "\n" : "");
      });
  if (terminal && !cancelled) std::fprintf(stderr, "\r\x1b[K");
}

}  // namespace tarnwick::cli
