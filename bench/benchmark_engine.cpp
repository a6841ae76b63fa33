#include "bench/benchmark_engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>

#include "bench/platform.h"
#include "bench/thread_pool.h"
#include "render/scene.h"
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

BenchmarkEngine::BenchmarkEngine() {
  pixels.reset(width, height);
  finished_rows.reset(height, BenchmarkConfig{}.tile_size);
}

// run_thread is declared after the world and the buffer, so it is joined before they go.
BenchmarkEngine::~BenchmarkEngine() = default;

void BenchmarkEngine::start(const BenchmarkConfig& config) {
  if (running) return;
  width = config.width;
  height = config.height;
  pixels.reset(width, height);
  finished_rows.reset(height, config.tile_size);
  tiles_done = 0;
  cancel_requested = false;
  result_ready = false;
  running = true;
  // Assigning a jthread requests a stop on the previous run thread and joins it; that run has
  // already cleared running and only has its last steps left.
  run_thread = std::jthread([this, config](std::stop_token) { run_internal(config); });
}

void BenchmarkEngine::run_internal(BenchmarkConfig config) {
  // Full speed and the machine awake from the first step of the run until just before it is
  // seen ended, finished or cancelled.
  std::optional<RunPowerHold> power_hold(std::in_place, power);
  Scene scene = build_scene();
  world = std::move(scene.world);
  camera = scene.camera;
  camera.image_width = config.width;
  camera.image_height = config.height;
  camera.initialize();

  {
    std::lock_guard lock(state_mutex);
    tiles = make_tiles(config.width, config.height, config.tile_size);
    tile_count = static_cast<int32_t>(tiles.size());
    tile_spans.assign(tiles.size(), TileSpan{});
  }
  tiles_done = 0;

  // The counters around the run are read outside the timed interval, except the CPU times,
  // which must bracket it; the clocks are read while the run thread would only wait.
  RunRecording recording;
  recording.threads = config.thread_count;
  recording.throttle_start = probes.throttle_events();
  std::vector<double> clocks = probes.cpu_clocks_mhz();
  const bool has_clocks = !clocks.empty();
  if (has_clocks) recording.clock_samples_mhz.push_back(std::move(clocks));
  recording.times_start = probes.system_times();
  const std::optional<double> run_thread_cpu_start = current_thread_cpu_seconds();

  // The timed interval: thread creation, rendering and joining; not the scene or the tiling.
  start_time_ns = steady_now_ns();
  std::optional<double> worker_cpu;
  {
    ThreadPool pool(config.thread_count, place_worker);
    const int32_t count = tile_count;
    for (int32_t i = 0; i < count && !cancel_requested; ++i) {
      pool.enqueue([this, i, config] { render_tile_task(i, config); });
    }
    if (has_clocks) {
      while (!pool.wait_idle_for(kClockSampleSpacing)) {
        recording.clock_samples_mhz.push_back(probes.cpu_clocks_mhz());
      }
    } else {
      pool.wait_idle();
    }
    worker_cpu = pool.worker_cpu_seconds();  // the workers still exist, and are idle
    pool.shutdown();
  }
  const int64_t end_ns = steady_now_ns();
  end_time_ns = end_ns;
  const std::optional<double> run_thread_cpu_end = current_thread_cpu_seconds();
  recording.times_end = probes.system_times();
  recording.throttle_end = probes.throttle_events();
  if (worker_cpu && run_thread_cpu_start && run_thread_cpu_end) {
    recording.engine_cpu_seconds = *worker_cpu + (*run_thread_cpu_end - *run_thread_cpu_start);
  }

  if (cancel_requested) {
    power_hold.reset();
    running = false;
    return;
  }

  const double seconds = static_cast<double>(end_ns - start_time_ns) * 1e-9;
  result_type = run_type_for_threads(config.thread_count);
  result_score = score_for_seconds(seconds);
  result_seconds = seconds;
  result_threads = config.thread_count;
  result_date = local_date_now();
  result_config = config;
  recording.seconds = seconds;
  {
    std::lock_guard lock(state_mutex);
    recording.tiles = tile_spans;
  }
  result_recording = std::move(recording);

  power_hold.reset();
  result_ready = true;
  running = false;
}

RunResult take_result(BenchmarkEngine& engine) {
  RunResult result{engine.result_type,     engine.result_score, engine.result_seconds,
                   engine.result_threads,  engine.result_date,  engine.result_config,
                   engine.result_recording};
  engine.result_ready.exchange(false);
  return result;
}

void BenchmarkEngine::render_tile_task(int32_t index, const BenchmarkConfig& config) {
  if (cancel_requested) return;

  // Each tile's start and finish are kept with its state, under the lock taken anyway.
  Tile tile;
  const int64_t start_ns = start_time_ns.load(std::memory_order_relaxed);
  const int64_t started_ns = steady_now_ns();
  {
    std::lock_guard lock(state_mutex);
    tiles[index].state = TileState::rendering;
    tile = tiles[index];
    tile_spans[index].start = static_cast<double>(started_ns - start_ns) * 1e-9;
  }
  render_tile(pixels, config.width, config.height, tile.x, tile.y, tile.w, tile.h,
              config.samples_per_pixel, config.max_depth, camera, world, tile_seed(index));
  finished_rows.tile_finished(tile.y);
  const int64_t finished_ns = steady_now_ns();
  {
    std::lock_guard lock(state_mutex);
    tiles[index].state = TileState::done;
    tile_spans[index].finish = static_cast<double>(finished_ns - start_ns) * 1e-9;
  }
  ++tiles_done;
}

}  // namespace tarnwick
