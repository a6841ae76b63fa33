// One benchmark run from start to score: the run thread, the tiles, the worker pool, progress,
// cancellation, timing and the result.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/finished_rows.h"
#include "bench/run_quality.h"
#include "bench/workload.h"
#include "common/run_type.h"
#include "render/camera.h"
#include "render/hittable.h"
#include "render/pixel_buffer.h"
#include "sys/run_power.h"

namespace tarnwick {

// 120000 / seconds, truncated toward zero; a run so short that the quotient leaves the int32
// range scores INT32_MAX.
int32_t score_for_seconds(double seconds);

enum class TileState : int32_t { pending = 0, rendering = 1, done = 2 };

struct Tile {
  int32_t x = 0, y = 0;  // upper-left pixel
  int32_t w = 0, h = 0;  // size, clipped to the image
  int32_t index = 0;     // position in the tile list
  TileState state = TileState::pending;
};

// Tiles of tile_size pixels, row by row from the upper-left corner, clipped at the right and
// bottom edges. tile_size must be at least 1.
std::vector<Tile> make_tiles(int32_t width, int32_t height, int32_t tile_size);

// The random seed of a tile: depends on its index alone, so the image is the same whatever
// thread renders the tile and whenever.
inline uint32_t tile_seed(int32_t index) {
  return static_cast<uint32_t>(index) * 7919u + 42u;
}

// Where a run's recording reads the system's counters; tests replace them.
struct RunProbes {
  std::function<std::optional<SystemTimes>()> system_times;  // all processors' CPU time
  std::function<std::vector<double>()> cpu_clocks_mhz;       // each processor's clock; empty: none
  std::function<std::optional<uint64_t>()> throttle_events;  // thermal-throttle events so far
};

// The counters of this machine.
RunProbes system_run_probes();

class BenchmarkEngine {
 public:
  BenchmarkEngine();
  ~BenchmarkEngine();
  BenchmarkEngine(const BenchmarkEngine&) = delete;
  BenchmarkEngine& operator=(const BenchmarkEngine&) = delete;

  // UI thread. Ignored while a run is in progress; otherwise clears the image and the flags and
  // starts a run of config on a new run thread.
  void start(const BenchmarkConfig& config);

  std::atomic<bool> running{false};           // a run is in progress
  std::atomic<bool> cancel_requested{false};  // the user asked to stop the run
  std::atomic<bool> result_ready{false};      // a completed run's result waits below
  std::atomic<int32_t> tiles_done{0};         // tiles finished in the current run
  std::atomic<int32_t> tile_count{0};         // tiles in the current run's list

  int32_t width = 1920;  // size of the image in pixels
  int32_t height = 1080;
  PixelBuffer pixels;  // RGBA8, cleared by start
  // Each finished tile counted in its row of tiles after its pixels are written, so the preview
  // copies only the rows that changed; reset by start.
  FinishedRows finished_rows;

  std::vector<Tile> tiles;  // in index order, guarded by state_mutex
  std::mutex state_mutex;
  std::vector<TileSpan> tile_spans;  // when each tile was rendered, guarded by state_mutex

  // The last completed run's result. Written by the run thread before result_ready; read by the
  // UI only after it has seen running false and result_ready true.
  std::string result_type;
  int32_t result_score = 0;
  double result_seconds = 0.0;
  int32_t result_threads = 0;
  std::string result_date;
  BenchmarkConfig result_config;  // the configuration it ran
  RunRecording result_recording;  // what was recorded while it ran

  RunProbes probes = system_run_probes();  // changed only while no run is in progress
  // Held by the run thread for the whole run, finished or cancelled: full speed, machine awake.
  PowerRequests power = system_power_requests();  // changed only while no run is in progress
  // Called first on each worker thread of a run with the worker's index, to place it on a
  // processor; empty: the system places the workers. Changed only while no run is in progress.
  std::function<void(int32_t worker)> place_worker;

  HittableList world;  // of the current or last run; read-only while workers exist
  Camera camera;

  std::jthread run_thread;  // replaced or destroyed: stop requested, then joined

  std::atomic<int64_t> start_time_ns{0};  // steady clock at the start of the timed interval
  std::atomic<int64_t> end_time_ns{0};    // and at its end, finished or cancelled

 private:
  void run_internal(BenchmarkConfig config);
  void render_tile_task(int32_t index, const BenchmarkConfig& config);
};

// A completed run's result, as the engine left it.
struct RunResult {
  std::string type;        // run_type_for_threads(threads)
  int32_t score = 0;       // score_for_seconds(seconds)
  double seconds = 0.0;    // the timed interval
  int32_t threads = 0;     // worker threads of the run
  std::string date;        // local finish time, "%Y-%m-%dT%H:%M:%S"
  BenchmarkConfig config;  // the configuration it ran
  RunRecording recording;  // what was recorded while it ran
};

// Takes the engine's waiting result: copies it and clears result_ready. Only for a caller that
// has seen running false and then result_ready true.
RunResult take_result(BenchmarkEngine& engine);

}  // namespace tarnwick
