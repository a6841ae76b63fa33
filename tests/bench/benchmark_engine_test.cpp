/*
 * Checks the tile layout, the score, the official settings and whole runs of the benchmark engine.
 * Most engine tests start a run on a small image, wait by polling with a time limit, and then read
 * the progress, tiles, pixels and result the run left behind. Slow settings keep a run going long
 * enough to cancel it or to start another over it. Since thread timing varies, the checks rest on
 * facts that hold for any schedule, such as tile counts, identical pixels and bounds on times.
 */
#include "bench/benchmark_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "render/scene.h"
#include "tests/support/eventually.h"
#ifndef _WIN32
#include "tests/support/time_zone.h"
#endif

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// A reduced workload: same scene and code, a small image.
BenchmarkConfig small_config(int threads) {
  // Tiles of 16 pixels cut 96 by 54 into 6 columns and 4 rows, the last row 6 pixels high. These
  // are the 24 tiles that later tests expect.
  BenchmarkConfig config = reduced_config(96, 54, 2, threads);
  config.max_depth = 8;
  config.tile_size = 16;
  return config;
}

// The small image at full quality: slow enough to be cancelled or restarted mid-run.
BenchmarkConfig slow_config(int threads) {
  // The image and tile sizes stay as they are, so a slow run has the same 24 tiles; only the work
  // for each pixel grows.
  BenchmarkConfig config = small_config(threads);
  config.samples_per_pixel = 64;
  config.max_depth = 50;
  return config;
}

using test_support::eventually;

// These two wait at most a minute, looking every millisecond, and cancel the run when they give
// up, so that an engine that hangs fails its test and its destructor does not wait for the rest.
[[nodiscard]] bool stopped_in_time(BenchmarkEngine& engine) {
  if (eventually([&] { return !engine.running(); }, 60s, 1ms)) return true;
  engine.cancel();
  return false;
}

// Several workers can finish tiles between two looks, so the count may pass the wanted number
// without being seen equal to it.
[[nodiscard]] bool tiles_done_in_time(BenchmarkEngine& engine, int32_t tiles) {
  if (eventually([&] { return engine.progress().tiles_done >= tiles; }, 60s, 1ms)) return true;
  engine.cancel();
  return false;
}

// Copying the word to bytes keeps their order in memory, so the fourth byte is alpha on any byte
// order. Tests use it to tell a rendered pixel (255) from a cleared one (0).
uint8_t alpha(const PixelBuffer& pixels, int x, int y) {
  const uint32_t word = pixels.load_word(x, y);
  uint8_t bytes[4];
  std::memcpy(bytes, &word, 4);
  return bytes[3];
}

// 1920 / 32 gives 60 columns and 1080 / 32 = 33.75 gives 34 rows, so 2040 tiles. The last row
// starts at 33 * 32 = 1056 and has 1080 - 1056 = 24 pixel rows left.
TEST(MakeTiles, BenchmarkImageHas2040TilesClippedAtTheBottom) {
  const std::vector<Tile> tiles = make_tiles(1920, 1080, 32);
  ASSERT_EQ(tiles.size(), 2040u);
  const Tile& t59 = tiles[59];
  EXPECT_EQ(t59.x, 1888);
  EXPECT_EQ(t59.y, 0);
  EXPECT_EQ(t59.w, 32);
  EXPECT_EQ(t59.h, 32);
  const Tile& last = tiles[2039];
  EXPECT_EQ(last.x, 1888);
  EXPECT_EQ(last.y, 1056);
  EXPECT_EQ(last.w, 32);
  EXPECT_EQ(last.h, 24);
  EXPECT_EQ(last.index, 2039);
  EXPECT_EQ(tiles[60].y, 32) << "indices run row by row";
  for (const Tile& t : tiles) EXPECT_EQ(t.state, TileState::pending);

  EXPECT_TRUE(make_tiles(0, 1080, 32).empty());
  EXPECT_TRUE(make_tiles(1920, 0, 32).empty());
  // One pixel beyond a full tile needs a second tile, which is 1 pixel wide.
  const std::vector<Tile> odd = make_tiles(33, 1, 32);
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[1].w, 1);
}

TEST(Score, IsTruncatedNotRounded) {
  // The expected scores are 120000 / seconds without the fraction: 7.0 gives 17142.86 and so
  // 17142, where rounding would give 17143. Times so short that the quotient does not fit, and a
  // time of zero, give the largest int32_t.
  struct Case {
    double seconds;
    int32_t score;
  } cases[] = {{60.0, 2000},  {7.5, 16000},      {7.0, 17142},    {120000.0, 1},
               {240001.0, 0}, {1e-9, INT32_MAX}, {0.0, INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(score_for_seconds(c.seconds), c.score) << c.seconds;
}

TEST(OfficialConfig, OneThreadIsSingleAnyOtherCountIsMulti) {
  EXPECT_EQ(run_type_for_threads(1), RunType::single);
  EXPECT_EQ(run_type_for_threads(2), RunType::multi);
  EXPECT_EQ(run_type_for_threads(64), RunType::multi);
  EXPECT_EQ(official_config(false).thread_count, 1);
  // Only a lower bound is checked, so the test does not depend on the number of processors in the
  // machine.
  EXPECT_GE(official_config(true).thread_count, 1);
  const BenchmarkConfig official = official_config(true);
  EXPECT_EQ(official.samples_per_pixel, 128);
  EXPECT_EQ(official.max_depth, 50);
  EXPECT_EQ(official.tile_size, 32);
  EXPECT_EQ(official.width, 1920);
  EXPECT_EQ(official.height, 1080);
}

TEST(BenchmarkEngine, StartsEmptyAtTheBenchmarkSize) {
  BenchmarkEngine engine;
  EXPECT_FALSE(engine.running());
  EXPECT_FALSE(engine.has_result());
  EXPECT_EQ(engine.progress().tile_count, 0);
  EXPECT_EQ(engine.progress().elapsed_seconds, 0.0);
  // 1920 * 1080 pixels of 4 bytes each: the buffer has its full size before any run.
  EXPECT_EQ(engine.pixels().size_bytes(), 8294400u);
  EXPECT_FALSE(engine.take_result());
}

// Renders the image without the engine first and then compares every run with it, so a tile that
// is missing, misplaced or rendered with another seed shows up as a difference.
TEST(BenchmarkEngine, ImageIsTheSameForOneTwoAndFourThreads) {
  // Reference: the tiles rendered one after another on this thread.
  const BenchmarkConfig config = small_config(1);
  const Scene scene = scene_for(config);
  PixelBuffer reference(config.width, config.height);
  for (const Tile& t : make_tiles(config.width, config.height, config.tile_size)) {
    // The seed depends on the tile's index alone, not on the thread or the order of rendering.
    // This is what makes an exact comparison between thread counts possible.
    render_tile(reference, config.width, config.height, t.x, t.y, t.w, t.h,
                config.samples_per_pixel, config.max_depth, scene.camera, scene.world,
                tile_seed(t.index));
  }

  for (int threads : {1, 2, 4}) {
    BenchmarkEngine engine;
    engine.start(small_config(threads));
    ASSERT_TRUE(stopped_in_time(engine)) << threads << " threads";
    ASSERT_TRUE(engine.has_result()) << threads;
    // Read before the result is taken, and compared with it further down. The times must be
    // exactly equal, so progress has to give the stored time of the run and not a new clock
    // reading.
    const RunProgress progress = engine.progress();
    EXPECT_EQ(progress.tiles_done, 24);
    EXPECT_EQ(progress.tile_count, 24);
    EXPECT_EQ(engine.pixels().snapshot(), reference.snapshot()) << threads << " threads";
    const std::optional<RunResult> result = engine.take_result();
    ASSERT_TRUE(result) << threads;
    EXPECT_EQ(result->threads(), threads);
    EXPECT_EQ(result->type(), threads == 1 ? RunType::single : RunType::multi);
    EXPECT_GT(result->seconds, 0.0);
    EXPECT_EQ(result->score, score_for_seconds(result->seconds));
    EXPECT_EQ(progress.elapsed_seconds, result->seconds) << "the run's own time once it ended";
    EXPECT_TRUE(std::regex_match(result->date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << result->date;
    // The tile states remain readable after the result has been taken.
    for (const Tile& t : engine.tiles()) EXPECT_EQ(t.state, TileState::done);
  }
}

TEST(BenchmarkEngine, TheResultIsTakenOnceAndOnlyOnceTheRunIsOver) {
  BenchmarkEngine engine;
  // The slow settings keep this run in progress while the next line asks for its result.
  engine.start(slow_config(2));
  EXPECT_FALSE(engine.take_result()) << "nothing while the run is in progress";
  engine.cancel();
  // The wait is needed before the next start, because a start during a run is ignored.
  ASSERT_TRUE(stopped_in_time(engine));
  engine.start(small_config(2));
  ASSERT_TRUE(stopped_in_time(engine));
  ASSERT_TRUE(engine.has_result());

  const std::optional<RunResult> result = engine.take_result();
  ASSERT_TRUE(result);
  // Taking the result empties the engine's copy, so both ways of asking must now say there is
  // none.
  EXPECT_FALSE(engine.has_result());
  EXPECT_FALSE(engine.take_result()) << "taken once";
  EXPECT_EQ(result->type(), RunType::multi);
  EXPECT_EQ(result->threads(), 2);
  EXPECT_EQ(result->config.width, 96);
  EXPECT_GT(result->score, 0);
  EXPECT_FALSE(result->date.empty());
  EXPECT_EQ(result->recording.seconds, result->seconds);
  EXPECT_EQ(result->recording.tiles.size(), 24u);
}

#ifndef _WIN32
// Ten hours behind UTC: a run is dated with the zone's day and hour, read before and after it.
TEST(BenchmarkEngine, ARunIsDatedInLocalTime) {
  // In this form of zone name a positive number means hours west of Greenwich, so local time is
  // UTC minus ten hours, with no summer time.
  const test_support::TimeZone hawaii("HST10");
  const auto hawaii_time = [] {
    // Shifting the clock by hand and formatting it as UTC gives the expected text without the
    // local-time conversion that the test is checking.
    const std::time_t local = std::time(nullptr) - 10 * 3600;
    std::tm parts{};
    ::gmtime_r(&local, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return std::string(text);
  };
  const std::string before = hawaii_time();
  BenchmarkEngine engine;
  engine.start(small_config(1));
  ASSERT_TRUE(stopped_in_time(engine));
  const std::optional<RunResult> result = engine.take_result();
  ASSERT_TRUE(result);
  const std::string after = hawaii_time();
  // The texts order as the times do.
  EXPECT_LE(before, result->date);
  // Equality is allowed on both sides because the texts hold whole seconds, and a short run can
  // begin and end within one.
  EXPECT_LE(result->date, after);
}
#endif

// Stops a run partway and checks that each tile is either wholly rendered or wholly blank, and
// that the tile states agree with the progress count.
TEST(BenchmarkEngine, CancelKeepsOnlyRenderedTilesAndGivesNoResult) {
  const BenchmarkConfig config = slow_config(2);
  BenchmarkEngine engine;
  engine.start(config);
  // With two tiles finished before the cancel, the checks below meet rendered tiles as well as
  // blank ones.
  ASSERT_TRUE(tiles_done_in_time(engine, 2));
  engine.cancel();
  ASSERT_TRUE(stopped_in_time(engine));

  EXPECT_FALSE(engine.has_result());
  EXPECT_FALSE(engine.take_result());
  const RunProgress progress = engine.progress();
  EXPECT_GT(progress.elapsed_seconds, 0.0) << "a cancelled run has its own time too";
  const int done = progress.tiles_done;
  EXPECT_GE(done, 2);
  // Holds as long as the cancel arrives before all 24 tiles are done, which the slow settings
  // provide for.
  EXPECT_LT(done, progress.tile_count);
  int done_states = 0;
  for (const Tile& t : engine.tiles()) {
    // A worker may have been inside a tile when the cancel came; by the time the engine has
    // stopped, that tile must have left the rendering state.
    EXPECT_NE(t.state, TileState::rendering) << "tile " << t.index;
    const bool rendered = t.state == TileState::done;
    done_states += rendered;
    for (int y = t.y; y < t.y + t.h; ++y) {
      for (int x = t.x; x < t.x + t.w; ++x) {
        // An assertion and not an expectation, so the first wrong pixel ends the test instead of
        // thousands of pixels being reported.
        ASSERT_EQ(alpha(engine.pixels(), x, y), rendered ? 255 : 0) << "tile " << t.index;
      }
    }
  }
  EXPECT_EQ(done_states, done);
}

TEST(BenchmarkEngine, StartWhileRunningChangesNothing) {
  const BenchmarkConfig config = slow_config(1);
  BenchmarkEngine engine;
  engine.start(config);
  // The single worker takes tiles in index order, so the first finished tile is the one that holds
  // pixel (0, 0), which is read below.
  ASSERT_TRUE(tiles_done_in_time(engine, 1));

  BenchmarkConfig other = small_config(1);
  // A width other than 96 makes an accepted second start visible in the size of the buffer.
  other.width = 32;
  engine.start(other);
  EXPECT_EQ(engine.pixels().width(), 96);
  EXPECT_EQ(alpha(engine.pixels(), 0, 0), 255) << "buffer not cleared";
  EXPECT_TRUE(engine.running());

  engine.cancel();
  ASSERT_TRUE(stopped_in_time(engine));
}

TEST(BenchmarkEngine, NewStartDropsAnUntakenResultAndClearsTheImage) {
  BenchmarkEngine engine;
  engine.start(small_config(2));
  ASSERT_TRUE(stopped_in_time(engine));
  ASSERT_TRUE(engine.has_result());

  const BenchmarkConfig slow = slow_config(1);
  // With one worker and slow tiles, the checks that follow come before the first tile is done.
  engine.start(slow);
  EXPECT_FALSE(engine.has_result());
  EXPECT_EQ(engine.progress().tiles_done, 0);
  // Pixel (95, 53) lies in tile 23, the last one a single worker reaches, so opaque alpha here
  // would be left over from the first run.
  EXPECT_EQ(alpha(engine.pixels(), 95, 53), 0) << "last pixel cleared";
  engine.cancel();
  ASSERT_TRUE(stopped_in_time(engine));
  EXPECT_FALSE(engine.has_result());
}

// The preview copies only the rows the engine reports finished since its last copy, during the
// run and once after it: that copy ends identical to the image, and a new run starts it afresh.
TEST(BenchmarkEngine, CopyingOnlyFinishedRowsGivesTheWholeImage) {
  BenchmarkConfig config = small_config(2);
  // More samples lengthen the run, which makes it likelier that some copies happen while tiles are
  // still being finished.
  config.samples_per_pixel = 8;
  BenchmarkEngine engine;
  FinishedRowsReader reader;  // one reader for both runs, as the preview keeps one
  for (int run = 0; run < 2; ++run) {
    engine.start(config);
    // Both runs render the same image, so a copy kept from the first would match even if the
    // second run reported no rows. A new buffer for each run rules that out.
    PixelBuffer copy(config.width, config.height);
    int32_t rows_copied = 0;
    auto copy_finished_rows = [&] {
      // The reader remembers what it has handed out, so each call returns just the spans that are
      // new since the previous one.
      for (const RowSpan& span : reader.take(engine.finished_rows())) {
        rows_copied += span.row_count;
        for (int32_t y = span.first_row; y < span.first_row + span.row_count; ++y) {
          for (int32_t x = 0; x < config.width; ++x) {
            const uint32_t word = engine.pixels().load_word(x, y);
            uint8_t bytes[4];
            std::memcpy(bytes, &word, 4);
            copy.store(x, y, bytes[0], bytes[1], bytes[2], bytes[3]);
          }
        }
      }
    };
    ASSERT_TRUE(eventually(
        [&] {
          const bool ended = !engine.running();  // read before the copy, as the preview does
          // If ended is true, the workers had finished before this copy began, so it sees every
          // row. With the two steps swapped, a tile finished between them could be left out of the
          // loop's last copy.
          copy_finished_rows();
          return ended;
        },
        60s))
        << "run " << run;
    copy_finished_rows();
    ASSERT_TRUE(engine.has_result());
    EXPECT_EQ(copy.snapshot(), engine.pixels().snapshot()) << "run " << run;
    // Tiles side by side finish at different times, so the same rows may be reported more than
    // once; the total can exceed 54 but not fall below it.
    EXPECT_GE(rows_copied, config.height);
    EXPECT_TRUE(reader.take(engine.finished_rows()).empty()) << "nothing left after the run";
    // Adds up the finished tiles of all bands; a tile counted twice or not at all would make the
    // sum differ from the engine's own count.
    int32_t counted = 0;
    for (int32_t band = 0; band < engine.finished_rows().band_count(); ++band) {
      counted += engine.finished_rows().finished_in_band(band);
    }
    EXPECT_EQ(counted, engine.progress().tiles_done) << "every finished tile counted once";
  }
}

// Works out from the tile states which rows should be reported after a cancel and compares them
// with the rows the reader gives.
TEST(BenchmarkEngine, CancelledRunReportsOnlyTheRowsOfFinishedTiles) {
  const BenchmarkConfig config = slow_config(1);
  BenchmarkEngine engine;
  engine.start(config);
  ASSERT_TRUE(tiles_done_in_time(engine, 1));
  engine.cancel();
  ASSERT_TRUE(stopped_in_time(engine));
  ASSERT_LT(engine.progress().tiles_done, engine.progress().tile_count);

  std::vector<bool> finished(static_cast<size_t>(config.height), false);
  for (const Tile& t : engine.tiles()) {
    if (t.state != TileState::done) continue;
    // One finished tile is enough to mark its rows, even where its neighbours in the same rows
    // were never rendered.
    for (int32_t y = t.y; y < t.y + t.h; ++y) finished[static_cast<size_t>(y)] = true;
  }
  std::vector<bool> reported(static_cast<size_t>(config.height), false);
  FinishedRowsReader reader;
  for (const RowSpan& span : reader.take(engine.finished_rows())) {
    for (int32_t y = span.first_row; y < span.first_row + span.row_count; ++y) {
      reported[static_cast<size_t>(y)] = true;
    }
  }
  // Equality works in both directions: a finished row left out fails, and so does a reported row
  // without a finished tile.
  EXPECT_EQ(reported, finished);
}

TEST(BenchmarkEngine, EmptyImageStillProducesAResult) {
  BenchmarkConfig config = small_config(2);
  // A width of 0 leaves no tiles, so the run has to end without any worker finishing one.
  config.width = 0;
  BenchmarkEngine engine;
  engine.start(config);
  ASSERT_TRUE(stopped_in_time(engine));
  EXPECT_EQ(engine.progress().tile_count, 0);
  EXPECT_EQ(engine.pixels().size_bytes(), 0u);
  const std::optional<RunResult> result = engine.take_result();
  ASSERT_TRUE(result);
  // The elapsed time may be close to zero or zero itself; the score is then capped at the largest
  // int32_t and stays positive.
  EXPECT_GT(result->score, 0);
}

TEST(BenchmarkEngine, DestroyingAfterCancelWaitsOnlyForTilesInProgress) {
  const BenchmarkConfig config = reduced_config(1920, 1080, 16, multi_core_threads());
  // Taken outside the inner block, so the measured time includes the engine's destructor, which
  // runs at the block's closing brace.
  const auto begin = std::chrono::steady_clock::now();
  {
    BenchmarkEngine engine;
    engine.start(config);
    ASSERT_TRUE(tiles_done_in_time(engine, 1));
    // No wait follows: the destructor itself has to wait for the tiles still being rendered.
    engine.cancel();
  }
  // The full run would take minutes; a cancelled one ends after the tiles in flight.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The largest number of tile spans that hold one moment; a span that finishes when another
// starts does not overlap it.
int most_tiles_at_once(const std::vector<TileSpan>& tiles) {
  // For spans 0-2, 1-3 and 2-4 the running count goes 1, 2, 1, 2, 1, 0, so the most is 2. If the
  // start at time 2 came before the finish, it would wrongly reach 3.
  std::vector<std::pair<double, int>> edges;  // (time, +1 at a start or -1 at a finish)
  for (const TileSpan& tile : tiles) {
    edges.emplace_back(tile.start, 1);
    edges.emplace_back(tile.finish, -1);
  }
  std::sort(edges.begin(), edges.end());  // at equal times the finish (-1) comes first
  int now = 0, most = 0;
  // The count is updated inside the call, so its new value is the one compared.
  for (const auto& edge : edges) most = std::max(most, now += edge.second);
  return most;
}

TEST(BenchmarkEngine, RecordsTileTimesAndTheCountersAroundTheRun) {
  // The counters are atomic because the engine may call a probe from a thread other than the
  // test's.
  struct Calls {
    std::atomic<int> times{0}, throttle{0}, clocks{0};
  };
  // Each probe holds a share of the counters, so they live as long as any copy of a probe,
  // including those the engine keeps.
  auto calls = std::make_shared<Calls>();
  BenchmarkEngine engine;
  RunProbes probes;
  probes.system_times = [calls]() -> std::optional<SystemTimes> {
    // n is 0 at the first call and 1 at the second, so idle goes from 100 to 110 and kernel from
    // 1000 to 1100. The different values show which reading was stored as start and which as end.
    const uint64_t n = static_cast<uint64_t>(calls->times++);
    return SystemTimes{100 + n * 10, 1000 + n * 100, 500 + n * 50};
  };
  probes.throttle_events = [calls]() -> std::optional<uint64_t> {
    return calls->throttle++ == 0 ? 5 : 9;
  };
  probes.cpu_clocks_mhz = [calls] {
    ++calls->clocks;
    return std::vector<double>{3000.0, 2000.0};
  };
  engine.set_probes(probes);
  engine.start(small_config(2));
  ASSERT_TRUE(stopped_in_time(engine));
  const std::optional<RunResult> result = engine.take_result();
  ASSERT_TRUE(result);

  const RunRecording& recording = result->recording;
  EXPECT_EQ(calls->times, 2);  // once at the start, once at the end
  EXPECT_EQ(calls->throttle, 2);
  // The number of clock samples depends on how long the run takes, so only the first is certain.
  EXPECT_GE(calls->clocks, 1);
  EXPECT_EQ(recording.times_start->idle, 100u);
  EXPECT_EQ(recording.times_end->kernel, 1100u);
  EXPECT_EQ(recording.throttle_start, 5u);
  EXPECT_EQ(recording.throttle_end, 9u);
  ASSERT_FALSE(recording.clock_samples_mhz.empty());
  EXPECT_EQ(recording.clock_samples_mhz.front(), (std::vector<double>{3000.0, 2000.0}));
  EXPECT_EQ(recording.threads, 2);
  EXPECT_EQ(recording.seconds, result->seconds);
  ASSERT_TRUE(recording.engine_cpu_seconds);
  EXPECT_GT(*recording.engine_cpu_seconds, 0.0);
  ASSERT_EQ(recording.tiles.size(), 24u);
  for (const TileSpan& tile : recording.tiles) {
    // Tile times count from the start of the run, so none may be negative or lie past the run's
    // total.
    EXPECT_GE(tile.start, 0.0);
    EXPECT_GE(tile.finish, tile.start);
    EXPECT_LE(tile.finish, recording.seconds);
  }
  // Each worker renders one tile at a time, so no moment lies inside more spans than there are
  // workers. (Which of two workers reads the clock first is left to the scheduler, so the start
  // times of two workers' tiles come in either order.)
  EXPECT_LE(most_tiles_at_once(recording.tiles), 2);
}

// Gives the engine probes that return nothing, as on a system without these counters. The run must
// still end with a result, and its recording must still be fit to judge.
TEST(BenchmarkEngine, RunsWithoutAnyCounter) {
  BenchmarkEngine engine;
  RunProbes probes;
  probes.system_times = [] { return std::optional<SystemTimes>(); };
  probes.throttle_events = [] { return std::optional<uint64_t>(); };
  probes.cpu_clocks_mhz = [] { return std::vector<double>(); };
  engine.set_probes(probes);
  engine.start(small_config(1));
  ASSERT_TRUE(stopped_in_time(engine));
  const std::optional<RunResult> result = engine.take_result();
  ASSERT_TRUE(result);
  // One worker takes the tiles in index order, one after the other.
  const std::vector<TileSpan>& tiles = result->recording.tiles;
  for (size_t i = 1; i < tiles.size(); ++i) EXPECT_GE(tiles[i].start, tiles[i - 1].finish) << i;
  const RunQuality quality = judge_run(result->recording, {}, std::nullopt);
  // Figures without a source stay empty and are not reported as 0, which would look like a
  // measured value.
  EXPECT_FALSE(quality.other_load_percent);
  EXPECT_FALSE(quality.throttle_events);
  EXPECT_FALSE(quality.clock_min_mhz);
  EXPECT_TRUE(result->recording.clock_samples_mhz.empty());
}

}  // namespace
}  // namespace tarnwick
