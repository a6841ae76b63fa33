/*
 * Performs one benchmark run from start to result, optionally pinning its worker threads to chosen
 * processors. A placement callback is installed on the engine, the run is started, polled for
 * Ctrl-C and joined, and the callback is removed before the result is collected. The callback
 * refers to locals of the function, so this order matters.
 */
#include "cli/pinned_run.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

#include "bench/platform.h"
#include "cli/run_follow.h"

namespace tarnwick::cli {

std::optional<PlacedRun> run_placed(BenchmarkEngine& engine, const RunRequest& request,
                                    const RunEnvironment& environment,
                                    std::span<const LogicalProcessor> placement) {
  std::mutex error_mutex;
  std::string pin_error;
  const std::vector<LogicalProcessor> places(placement.begin(), placement.end());
  engine.set_worker_placement(nullptr);
  if (!places.empty()) {
    engine.set_worker_placement([&places, &pin_error, &error_mutex](int32_t worker) {
      // Workers beyond the end of the list wrap round: with 4 places, worker 5 gets places[1].
      const LogicalProcessor& processor = places[static_cast<size_t>(worker) % places.size()];
      std::string error;
      if (pin_current_thread(processor, &error)) return;
      // Several workers may fail at once; each failure overwrites the text, so one message
      // survives.
      std::lock_guard lock(error_mutex);
      pin_error = "processor " + std::to_string(processor.id) + ": " + error;
    });
  }
  ActiveRun active = start_run(engine, request, environment);
  const bool cancelled = wait_for_run(engine, std::chrono::milliseconds(20));
  engine.join();  // the placement above must outlive every worker
  engine.set_worker_placement(nullptr);
  std::optional<FinishedRun> finished = finish_run(engine, std::move(active));
  // A cancelled run is still finished first; then its result is dropped together with any pin
  // error.
  if (cancelled || !finished) return std::nullopt;
  return PlacedRun{std::move(*finished), std::move(pin_error)};
}

std::string local_time_text() {
  const std::optional<std::tm> now = local_calendar_time(std::time(nullptr));
  if (!now) return "unknown date";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &*now);
  return text;
}

}  // namespace tarnwick::cli
