#include "cli/pinned_run.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/image_check.h"
#include "bench/platform.h"
#include "bench/tile_work.h"
#include "cli/console.h"

namespace tarnwick::cli {

std::optional<PlacedRun> run_placed(BenchmarkEngine& engine, const BenchmarkConfig& config,
                                    std::span<const LogicalProcessor> placement) {
  std::mutex error_mutex;
  std::string pin_error;
  const std::vector<LogicalProcessor> places(placement.begin(), placement.end());
  engine.place_worker = nullptr;
  if (!places.empty()) {
    engine.place_worker = [&places, &pin_error, &error_mutex](int32_t worker) {
      const LogicalProcessor& processor = places[static_cast<size_t>(worker) % places.size()];
      std::string error;
      if (pin_current_thread(processor, &error)) return;
      std::lock_guard lock(error_mutex);
      pin_error = "processor " + std::to_string(processor.id) + ": " + error;
    };
  }
  engine.start(config);
  bool cancelled = false;
  while (engine.running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (interrupt_requested() && !cancelled) {
      engine.cancel_requested = true;
      cancelled = true;
    }
  }
  engine.run_thread = {};  // joined: the placement above must outlive every worker
  engine.place_worker = nullptr;
  if (cancelled || !engine.result_ready) return std::nullopt;
  PlacedRun run;
  run.result = take_result(engine);
  run.quality = judge_run(run.result.recording, tile_work_for(config), std::nullopt);
  run.sha256 = image_sha256(engine.pixels);
  run.pin_error = std::move(pin_error);
  return run;
}

std::string local_time_text() {
  const std::optional<std::tm> now = local_calendar_time(std::time(nullptr));
  if (!now) return "unknown date";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &*now);
  return text;
}

}  // namespace tarnwick::cli
