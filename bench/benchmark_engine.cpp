#include "bench/benchmark_engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>

#include "bench/platform.h"
#include "bench/thread_pool.h"
#include "render/scene.h"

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

}  // namespace

int32_t multi_thread_count() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return 1;
  return static_cast<int32_t>(std::min<unsigned>(n, INT32_MAX));
}

BenchmarkConfig official_config(bool multi) {
  BenchmarkConfig config;
  config.thread_count = multi ? multi_thread_count() : 1;
  return config;
}

int32_t score_for_seconds(double seconds) {
  const double score = 120000.0 / seconds;
  if (!(score < 2147483648.0)) return INT32_MAX;  // also infinity and NaN
  return static_cast<int32_t>(score);
}

const char* run_type_for_threads(int32_t thread_count) {
  return thread_count == 1 ? "single" : "multi";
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
}

// run_thread is declared after the world and the buffer, so it is joined before they go.
BenchmarkEngine::~BenchmarkEngine() = default;

void BenchmarkEngine::start(const BenchmarkConfig& config) {
  if (running) return;
  width = config.width;
  height = config.height;
  pixels.reset(width, height);
  tiles_done = 0;
  cancel_requested = false;
  result_ready = false;
  running = true;
  // Assigning a jthread requests a stop on the previous run thread and joins it; that run has
  // already cleared running and only has its last steps left.
  run_thread = std::jthread([this, config](std::stop_token) { run_internal(config); });
}

void BenchmarkEngine::run_internal(BenchmarkConfig config) {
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
  }
  tiles_done = 0;

  // The timed interval: thread creation, rendering and joining; not the scene or the tiling.
  start_time_ns = steady_now_ns();
  {
    ThreadPool pool(config.thread_count);
    const int32_t count = tile_count;
    for (int32_t i = 0; i < count && !cancel_requested; ++i) {
      pool.enqueue([this, i, config] { render_tile_task(i, config); });
    }
    pool.wait_idle();
    pool.shutdown();
  }
  const int64_t end_ns = steady_now_ns();
  end_time_ns = end_ns;

  if (cancel_requested) {
    running = false;
    return;
  }

  const double seconds = static_cast<double>(end_ns - start_time_ns) * 1e-9;
  result_type = run_type_for_threads(config.thread_count);
  result_score = score_for_seconds(seconds);
  result_seconds = seconds;
  result_threads = config.thread_count;
  result_date = local_date_now();

  result_ready = true;
  running = false;
}

void BenchmarkEngine::render_tile_task(int32_t index, const BenchmarkConfig& config) {
  if (cancel_requested) return;

  Tile tile;
  {
    std::lock_guard lock(state_mutex);
    tiles[index].state = TileState::rendering;
    tile = tiles[index];
  }
  render_tile(pixels, config.width, config.height, tile.x, tile.y, tile.w, tile.h,
              config.samples_per_pixel, config.max_depth, camera, world, tile_seed(index));
  {
    std::lock_guard lock(state_mutex);
    tiles[index].state = TileState::done;
  }
  ++tiles_done;
}

}  // namespace tarnwick
