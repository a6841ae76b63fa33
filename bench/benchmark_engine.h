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
#include "bench/run_result.h"
#include "bench/workload.h"
#include "common/mutex.h"
#include "common/run_type.h"
#include "render/camera.h"
#include "render/hittable.h"
#include "render/pixel_buffer.h"
#include "render/scene.h"
#include "sys/processor_topology.h"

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

// The benchmark scene with its camera set up for config's image size.
Scene scene_for(const BenchmarkConfig& config);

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

// What a run shows while it renders, read in one go.
struct RunProgress {
  bool running = false;          // a run is in progress
  int32_t tiles_done = 0;        // tiles finished in the current or last run
  int32_t tile_count = 0;        // tiles in its list; the last run's until the new list is laid out
  double elapsed_seconds = 0.0;  // since its timed interval began; once it ended, the interval
};

class BenchmarkEngine {
 public:
  BenchmarkEngine();
  ~BenchmarkEngine();
  BenchmarkEngine(const BenchmarkEngine&) = delete;
  BenchmarkEngine& operator=(const BenchmarkEngine&) = delete;

  // One thread (the UI's, or a command's). Ignored while a run is in progress; otherwise clears
  // the image, drops a result not taken and starts a run of config on a new run thread.
  void start(const BenchmarkConfig& config);
  // Asks the run in progress to stop taking tiles; it ends without a result once the tiles being
  // rendered are done. A request made after the run ended is ignored; the next start clears it.
  void cancel() { cancel_requested_.store(true); }

  bool running() const { return running_.load(); }
  bool cancel_requested() const { return cancel_requested_.load(); }
  // Whether a finished run's result waits to be taken.
  bool has_result() const { return result_ready_.load(); }
  // The finished run's result, once: nullopt while a run is in progress, after a cancelled run
  // and once taken. The thread that starts runs takes them.
  std::optional<RunResult> take_result();

  // The progress of the current or last run as of now (`now_ns` on the steady clock).
  RunProgress progress() const;
  RunProgress progress_at(int64_t now_ns) const;

  // The image of the current or last run: RGBA8, cleared by start. Workers write it while a run
  // is in progress; readers accept a mix of earlier and later pixels.
  const PixelBuffer& pixels() const { return pixels_; }
  // Each finished tile counted in its row of tiles after its pixels are written, so the preview
  // copies only the rows that changed; reset by start.
  const FinishedRows& finished_rows() const { return finished_rows_; }
  // Every tile of the current or last run with its state, in index order.
  std::vector<Tile> tiles() const;

  // Waits until the run thread of a run that is over has finished its last steps; then no worker
  // of it exists any more.
  void join();

  // Settings of the runs to come, changed only while no run is in progress.
  // Where a run's recording reads the system's counters.
  void set_probes(RunProbes probes) { probes_ = std::move(probes); }
  // The processors of each group a run spreads its workers over (Windows); by default those
  // this process may use (processor_counts().groups).
  void set_processor_groups(std::vector<ProcessorGroup> groups) { groups_ = std::move(groups); }
  // Called first on each worker thread of a run with the worker's index, to place it on a
  // processor; empty: the system places the workers.
  void set_worker_placement(std::function<void(int32_t worker)> place) {
    place_worker_ = std::move(place);
  }

 private:
  void run_internal(BenchmarkConfig config);
  void render_tile_task(int32_t index, const BenchmarkConfig& config);

  std::atomic<bool> running_{false};           // a run is in progress
  std::atomic<bool> cancel_requested_{false};  // the run is asked to stop
  std::atomic<bool> result_ready_{false};      // a finished run's result waits in result_
  std::atomic<int32_t> tiles_done_{0};         // tiles finished in the current run
  std::atomic<int32_t> tile_count_{0};         // tiles in the current run's list
  std::atomic<int64_t> start_time_ns_{0};      // steady clock at the start of the timed interval
  std::atomic<int64_t> end_time_ns_{0};        // and at its end, finished or cancelled

  PixelBuffer pixels_;
  FinishedRows finished_rows_;

  mutable Mutex state_mutex_;
  std::vector<Tile> tiles_ TARNWICK_GUARDED_BY(state_mutex_);  // in index order
  // When each tile was rendered.
  std::vector<TileSpan> tile_spans_ TARNWICK_GUARDED_BY(state_mutex_);

  // Written by the run thread before result_ready_; read only after it was seen set with the run
  // over.
  std::optional<RunResult> result_;

  RunProbes probes_ = system_run_probes();
  std::vector<ProcessorGroup> groups_;
  std::function<void(int32_t worker)> place_worker_;

  HittableList world_;  // of the current or last run; read-only while workers exist
  Camera camera_;

  std::jthread run_thread_;  // replaced or destroyed: stop requested, then joined
};

}  // namespace tarnwick
