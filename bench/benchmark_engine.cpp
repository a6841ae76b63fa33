#include "bench/benchmark_engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>

#include "bench/platform.h"
#include "bench/thread_pool.h"
#include "render/scene.h"
#include "sys/logical_processors.h"
#include "sys/run_counters.h"

namespace tarnwick {

namespace {

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Local time now, "%Y-%m-%dT%H:%M:%S".
std::string local_date_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm local = local_calendar_time(now).value_or(std::tm{});
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Time between two readings of the processors' clocks during a run.
constexpr std::chrono::milliseconds kClockSampleSpacing{1000};

}  // namespace

RunProbes system_run_probes() {
  return RunProbes{[] { return read_system_times(); }, [] { return read_cpu_clocks_mhz(); },
                   [] { return read_throttle_events(); }};
}

int32_t score_for_seconds(double seconds) {
  const double score = 120000.0 / seconds;
  if (!(score < 2147483648.0)) return INT32_MAX;  // also infinity and NaN
  return static_cast<int32_t>(score);
}

std::vector<Tile> make_tiles(int32_t width, int32_t height, int32_t tile_size) {
  std::vector<Tile> tiles;
  for (int32_t y = 0; y < height; y += tile_size) {
    for (int32_t x = 0; x < width; x += tile_size) {
      tiles.push_back(Tile{x, y, std::min(tile_size, width - x), std::min(tile_size, height - y),
                           static_cast<int32_t>(tiles.size()), TileState::pending});
    }
  }
  return tiles;
}

Scene scene_for(const BenchmarkConfig& config) {
  Scene scene = build_scene();
  scene.camera.image_width = config.width;
  scene.camera.image_height = config.height;
  scene.camera.initialize();
  return scene;
}

BenchmarkEngine::BenchmarkEngine() : groups_(processor_counts().groups) {
  pixels_.reset(1920, 1080);
  finished_rows_.reset(1080, BenchmarkConfig{}.tile_size);
}

// run_thread_ is declared after the world and the buffer, so it is joined before they go.
BenchmarkEngine::~BenchmarkEngine() = default;

void BenchmarkEngine::start(const BenchmarkConfig& config) {
  if (running_) return;
  pixels_.reset(config.width, config.height);
  finished_rows_.reset(config.height, config.tile_size);
  tiles_done_ = 0;
  // No elapsed time until the run thread starts the clock.
  start_time_ns_ = 0;
  end_time_ns_ = 0;
  cancel_requested_ = false;
  result_ready_ = false;
  running_ = true;
  // Assigning a jthread requests a stop on the previous run thread and joins it; that run has
  // already cleared running_ and only has its last steps left.
  run_thread_ = std::jthread([this, config](std::stop_token) { run_internal(config); });
}

std::optional<RunResult> BenchmarkEngine::take_result() {
  // The result was written before result_ready_ was set, and no run writes it again before the
  // next start, which only the taking thread calls.
  if (running_.load() || !result_ready_.exchange(false)) return std::nullopt;
  std::optional<RunResult> result = std::move(result_);
  result_.reset();
  return result;
}

RunProgress BenchmarkEngine::progress() const {
  return progress_at(steady_now_ns());
}

RunProgress BenchmarkEngine::progress_at(int64_t now_ns) const {
  RunProgress progress;
  progress.running = running_.load();
  progress.tiles_done = tiles_done_.load();
  progress.tile_count = tile_count_.load();
  const int64_t start_ns = start_time_ns_.load();
  const int64_t end_ns = end_time_ns_.load();
  if (progress.running) {
    if (start_ns != 0) progress.elapsed_seconds = static_cast<double>(now_ns - start_ns) * 1e-9;
  } else if (end_ns > start_ns) {
    progress.elapsed_seconds = static_cast<double>(end_ns - start_ns) * 1e-9;
  }
  return progress;
}

std::vector<Tile> BenchmarkEngine::tiles() const {
  MutexLock lock(state_mutex_);
  return tiles_;
}

void BenchmarkEngine::join() {
  if (run_thread_.joinable()) run_thread_.join();
}

void BenchmarkEngine::run_internal(BenchmarkConfig config) {
  Scene scene = scene_for(config);
  world_ = std::move(scene.world);
  camera_ = scene.camera;

  {
    MutexLock lock(state_mutex_);
    tiles_ = make_tiles(config.width, config.height, config.tile_size);
    tile_count_ = static_cast<int32_t>(tiles_.size());
    tile_spans_.assign(tiles_.size(), TileSpan{});
  }
  tiles_done_ = 0;

  // The counters around the run are read outside the timed interval, except the CPU times,
  // which must bracket it; the clocks are read while the run thread would only wait.
  RunRecording recording;
  recording.threads = config.thread_count;
  recording.throttle_start = probes_.throttle_events();
  std::vector<double> clocks = probes_.cpu_clocks_mhz();
  const bool has_clocks = !clocks.empty();
  if (has_clocks) recording.clock_samples_mhz.push_back(std::move(clocks));
  recording.times_start = probes_.system_times();
  const std::optional<double> run_thread_cpu_start = current_thread_cpu_seconds();

  // The timed interval: thread creation, rendering and joining; not the scene or the tiling.
  const int64_t start_ns = steady_now_ns();
  start_time_ns_ = start_ns;
  std::optional<double> worker_cpu;
  {
    ThreadPool pool(config.thread_count, place_worker_, groups_);
    const int32_t count = tile_count_;
    for (int32_t i = 0; i < count && !cancel_requested_; ++i) {
      pool.enqueue([this, i, config] { render_tile_task(i, config); });
    }
    if (has_clocks) {
      while (!pool.wait_idle_for(kClockSampleSpacing)) {
        recording.clock_samples_mhz.push_back(probes_.cpu_clocks_mhz());
      }
    } else {
      pool.wait_idle();
    }
    worker_cpu = pool.worker_cpu_seconds();  // the workers still exist, and are idle
    pool.shutdown();
    recording.placement = pool.placements();
  }
  const int64_t end_ns = steady_now_ns();
  end_time_ns_ = end_ns;
  const std::optional<double> run_thread_cpu_end = current_thread_cpu_seconds();
  recording.times_end = probes_.system_times();
  recording.throttle_end = probes_.throttle_events();
  if (worker_cpu && run_thread_cpu_start && run_thread_cpu_end) {
    recording.engine_cpu_seconds = *worker_cpu + (*run_thread_cpu_end - *run_thread_cpu_start);
  }

  if (cancel_requested_) {
    running_ = false;
    return;
  }

  const double seconds = static_cast<double>(end_ns - start_ns) * 1e-9;
  recording.seconds = seconds;
  {
    MutexLock lock(state_mutex_);
    recording.tiles = tile_spans_;
  }
  result_ = RunResult{config, score_for_seconds(seconds), seconds, local_date_now(),
                      std::move(recording)};

  result_ready_ = true;
  running_ = false;
}

void BenchmarkEngine::render_tile_task(int32_t index, const BenchmarkConfig& config) {
  if (cancel_requested_) return;

  // Each tile's start and finish are kept with its state, under the lock taken anyway.
  Tile tile;
  const int64_t start_ns = start_time_ns_.load(std::memory_order_relaxed);
  const int64_t started_ns = steady_now_ns();
  {
    MutexLock lock(state_mutex_);
    tiles_[index].state = TileState::rendering;
    tile = tiles_[index];
    tile_spans_[index].start = static_cast<double>(started_ns - start_ns) * 1e-9;
  }
  render_tile(pixels_, config.width, config.height, tile.x, tile.y, tile.w, tile.h,
              config.samples_per_pixel, config.max_depth, camera_, world_, tile_seed(index));
  finished_rows_.tile_finished(tile.y);
  const int64_t finished_ns = steady_now_ns();
  {
    MutexLock lock(state_mutex_);
    tiles_[index].state = TileState::done;
    tile_spans_[index].finish = static_cast<double>(finished_ns - start_ns) * 1e-9;
  }
  ++tiles_done_;
}

}  // namespace tarnwick
