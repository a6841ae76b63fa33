/*
 * Checks the small helpers that read a program's arguments: a scan for the help flags, a step to
 * the value after a flag, and a strict number parser. A missing value is reported by throwing
 * UsageError, while text that is no number gives nullopt.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, HelpIsAskedByEitherSpellingAnywhere) {
  const struct {
    Args args;
    bool help;
  } cases[] = {
      {{}, false},
      {{"--help"}, true},
      {{"-h"}, true},
      {{"--json", "--help"}, true},
      {{"--bogus", "-h", "--more"}, true},
      {{"--help=1"}, false},
      {{"-help"}, false},
      {{"help"}, false},
      {{"--HELP"}, false},
      {{"-hx"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asks_for_help(c.args), c.help) << (c.args.empty() ? "" : c.args.front());
  }
}

TEST(CommandLine, NextValueTakesTheFollowingArgument) {
  const Args args = {"--db", "x.db", "--port"};
  size_t i = 0;
  // The index is passed by reference and ends on the value, so a caller's loop goes on with the
  // next flag.
  EXPECT_EQ(next_value(args, i), "x.db");
  EXPECT_EQ(i, 1u);
  i = 2;
  try {
    next_value(args, i);
    FAIL() << "no value after the last flag";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--port: missing value");
  }
  // The failed call must leave the index on the flag it complained about.
  EXPECT_EQ(i, 2u);
}

TEST(CommandLine, WholeNumbersAreDecimalDigitsThatFit) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"12abc", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_whole_number<int32_t>(c.text), c.value) << c.text;
  // One above INT32_MAX is refused for 32 bits but accepted for 64, so the range follows the
  // requested type.
  EXPECT_EQ(parse_whole_number<int64_t>("2147483648"), int64_t{2147483648});
}

}  // namespace
}  // namespace tarnwick
