/*
 * Checks that run types are recognised only by their exact names, and that a thread count maps to
 * one of those two names.
 */
#include "common/run_type.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarnwick {
namespace {

TEST(RunType, NamesAreComparedByteForByte) {
  using namespace std::string_literals;
  // The view of 7 characters ends in a NUL byte. A comparison that stops at NUL, as strcmp does,
  // would accept it as "single"; comparing the full length refuses it.
  const struct {
    std::string_view text;
    bool single, multi;
  } cases[] = {
      {"single", true, false},   {"multi", false, true},
      {"Single", false, false},  {"MULTI", false, false},
      {"single ", false, false}, {" multi", false, false},
      {"singl", false, false},   {"multi-core", false, false},
      {"", false, false},        {std::string_view("single\0", 7), false, false},
      {"both", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_single_run(c.text), c.single) << '"' << c.text << '"';
    EXPECT_EQ(is_multi_run(c.text), c.multi) << '"' << c.text << '"';
    EXPECT_EQ(is_run_type(c.text), c.single || c.multi) << '"' << c.text << '"';
  }
}

TEST(RunType, OneThreadIsSingleEveryOtherCountIsMulti) {
  const struct {
    int32_t threads;
    const char* type;
  } cases[] = {{1, "single"}, {2, "multi"}, {64, "multi"}, {4096, "multi"}, {0, "multi"}};
  // A count of 0 also gives "multi", since only 1 is singled out.
  for (const auto& c : cases) {
    EXPECT_STREQ(run_type_name(run_type_for_threads(c.threads)), c.type) << c.threads;
  }
}

}  // namespace
}  // namespace tarnwick
