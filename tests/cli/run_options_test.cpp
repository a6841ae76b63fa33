/*
 * Hands argument lists to parse_run_options and checks how the workload, the list of runs and
 * their thread counts follow from the flags. The second argument is the processor count, which
 * becomes the thread count of a multi run. Input that cannot be used must end in a UsageError,
 * whose message is compared from its first character.
 */
#include "cli/run_options.h"

#include <gtest/gtest.h>

namespace tarnwick::cli {
namespace {

TEST(RunOptions, DefaultIsTheOfficialBenchmarkSingleThenMulti) {
  const RunOptions options = parse_run_options({}, 8);
  EXPECT_EQ(options.workload, Workload::official);
  ASSERT_EQ(options.runs.size(), 2u);
  EXPECT_EQ(options.runs[0].thread_count, 1);
  EXPECT_EQ(options.runs[1].thread_count, 8);
  // Both runs render the same workload; only the thread count differs between them.
  for (const BenchmarkConfig& c : options.runs) {
    EXPECT_EQ(c.width, 1920);
    EXPECT_EQ(c.height, 1080);
    EXPECT_EQ(c.samples_per_pixel, 128);
    EXPECT_EQ(c.max_depth, 50);
    EXPECT_EQ(c.tile_size, 32);
  }
  EXPECT_EQ(parse_run_options({"multi"}, 0).runs.at(0).thread_count, 1)
      << "an unknown processor count runs one worker";
}

TEST(RunOptions, QuickAndCustomWorkloads) {
  // Quick has a quarter of the official width and height and 16 samples instead of 128. `--json`
  // leaves the workload alone.
  const RunOptions quick = parse_run_options({"single", "--quick", "--json"}, 4);
  EXPECT_EQ(quick.workload, Workload::quick);
  ASSERT_EQ(quick.runs.size(), 1u);
  EXPECT_EQ(quick.runs[0].width, 480);
  EXPECT_EQ(quick.runs[0].height, 270);
  EXPECT_EQ(quick.runs[0].samples_per_pixel, 16);
  EXPECT_TRUE(quick.json);

  // Covers both spellings of a value, `--flag=value` and `--flag value`.
  const RunOptions custom =
      parse_run_options({"--size=64x36", "--samples", "3", "--depth", "7", "--threads", "3"}, 4);
  EXPECT_EQ(custom.workload, Workload::custom);
  ASSERT_EQ(custom.runs.size(), 1u) << "--threads alone means one run";
  EXPECT_EQ(custom.runs[0].width, 64);
  EXPECT_EQ(custom.runs[0].height, 36);
  EXPECT_EQ(custom.runs[0].samples_per_pixel, 3);
  EXPECT_EQ(custom.runs[0].max_depth, 7);
  EXPECT_EQ(custom.runs[0].thread_count, 3);

  // Naming `both` asks for the pair again on a custom workload, with the thread counts left to the
  // parser.
  EXPECT_EQ(parse_run_options({"both", "--samples", "1"}, 4).runs.size(), 2u);
  // `--server` is accepted here because `--submit` is present; alone it is refused, as the bad
  // input cases show.
  EXPECT_TRUE(parse_run_options({"--save", "--submit", "--server", "h:8443"}, 4).submit);
}

TEST(RunOptions, RepeatAndWaitIdle) {
  const RunOptions plain = parse_run_options({"multi"}, 2);
  EXPECT_EQ(plain.repeat, 1);
  EXPECT_FALSE(plain.wait_idle_seconds);

  // A bare `--wait-idle` means 60 seconds. Its value can only follow an equals sign: in
  // `--wait-idle 30` the 30 is read as an option of its own and refused.
  const RunOptions repeated = parse_run_options({"both", "--repeat", "5", "--wait-idle"}, 2);
  EXPECT_EQ(repeated.repeat, 5);
  EXPECT_EQ(repeated.runs.size(), 2u) << "each repetition is the pair";
  EXPECT_EQ(repeated.wait_idle_seconds, 60);

  EXPECT_EQ(parse_run_options({"--wait-idle=15", "--repeat=3"}, 2).wait_idle_seconds, 15);
  // Zero is a valid wait and differs from the flag being absent, which leaves the optional empty.
  // `--repeat` by contrast starts at 1.
  EXPECT_EQ(parse_run_options({"--wait-idle=0"}, 2).wait_idle_seconds, 0);
  EXPECT_EQ(parse_run_options({"--repeat=3"}, 2).repeat, 3);
}

TEST(RunOptions, DurationOfTheSustainedMode) {
  // A whole number with s, m, h or no unit, which means seconds. The longest time taken is 168 h,
  // 168 * 3600 = 604800 s; 169h gives no value, just like malformed text.
  const struct {
    const char* text;
    std::optional<int32_t> seconds;
  } cases[] = {
      {"600", 600},           {"90s", 90},
      {"10m", 600},           {"2h", 7200},
      {"168h", 604800},       {"169h", std::nullopt},
      {"", std::nullopt},     {"m", std::nullopt},
      {"1.5h", std::nullopt}, {"-10m", std::nullopt},
      {"10 m", std::nullopt}, {"10d", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_duration(c.text), c.seconds) << c.text;

  // Three minutes become 180 seconds. The mode takes exactly one of single or multi, so one run
  // results, here on all 4 processors.
  const RunOptions sustained =
      parse_run_options({"multi", "--quick", "--duration", "3m", "--svg", "s.svg", "--json"}, 4);
  EXPECT_EQ(sustained.duration_seconds, 180);
  EXPECT_EQ(sustained.svg_path, "s.svg");
  ASSERT_EQ(sustained.runs.size(), 1u);
  EXPECT_EQ(sustained.runs[0].thread_count, 4);
  EXPECT_FALSE(parse_run_options({"single"}, 4).duration_seconds);
}

// Covers unknown options, missing or malformed values, numbers out of range and flags that
// contradict each other. A new rule in the parser that refuses a combination belongs in this
// table.
TEST(RunOptions, BadInputNamesTheFlag) {
  struct Case {
    Args args;
    // Only the beginning is compared, so the rest of a message may be reworded without touching
    // the table.
    const char* message_start;
  } cases[] = {
      {{"--bogus"}, "run: unknown option '--bogus'"},
      {{"fast"}, "run: unknown option 'fast'"},
      {{"single", "multi"}, "run: give one of"},
      {{"--samples"}, "--samples: needs a value"},
      {{"--samples", "ten"}, "--samples: 'ten' is not a whole number"},
      {{"--samples", "0"}, "--samples: 0 is out of range"},
      {{"--depth", "-1"}, "--depth: -1 is out of range"},
      {{"--threads", "3.5"}, "--threads: '3.5' is not a whole number"},
      {{"--size", "64"}, "--size: '64' is not WIDTHxHEIGHT"},
      {{"--size", "64x"}, "--size: '' is not a whole number"},
      {{"--size", "30000x30000"}, "--size: 30000x30000 is too large"},
      {{"--json=yes"}, "--json: takes no value"},
      {{"both", "--threads", "2"}, "--threads: cannot be combined with 'both'"},
      {{"--quick", "--size", "8x8"}, "--quick: cannot be combined"},
      {{"--quick", "--save"}, "--save: only official runs"},
      {{"--samples", "4", "--submit"}, "--submit: only official runs"},
      {{"--server", "h"}, "--server: only used with --submit"},
      {{"--repeat"}, "--repeat: needs a value"},
      {{"--repeat", "0"}, "--repeat: 0 is out of range"},
      {{"--repeat=1001"}, "--repeat: 1001 is out of range"},
      {{"--wait-idle=soon"}, "--wait-idle: 'soon' is not a whole number"},
      {{"--wait-idle=-1"}, "--wait-idle: -1 is out of range"},
      {{"--wait-idle", "30"}, "run: unknown option '30'"},
      {{"--duration", "10m"}, "--duration: give single or multi"},
      {{"both", "--duration", "10m"}, "--duration: give single or multi"},
      {{"single", "--duration", "5s"}, "--duration: '5s' is not a time"},
      {{"single", "--duration", "ten"}, "--duration: 'ten' is not a time"},
      {{"single", "--duration", "10m", "--save"}, "--duration: cannot be combined"},
      {{"multi", "--duration", "10m", "--repeat", "2"}, "--duration: cannot be combined"},
      {{"single", "--svg", "a.svg"}, "--svg: only used with --duration"},
  };
  // Returning normally is the failure here. An exception of another type is not caught, so it
  // fails the test as well.
  for (const Case& c : cases) {
    try {
      parse_run_options(c.args, 4);
      ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.args);
    } catch (const UsageError& e) {
      // `rfind` with position 0 can match only at the start, so a result of 0 means the message
      // begins with the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u)
          << ::testing::PrintToString(c.args) << " -> " << e.what();
    }
  }
}

}  // namespace
}  // namespace tarnwick::cli
