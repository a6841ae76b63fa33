/*
 * Pins the exact text of the progress bar and the plain progress line.
 */
#include "cli/progress.h"

#include <gtest/gtest.h>

namespace tarnwick::cli {
namespace {

TEST(Progress, BarShowsTilesPercentElapsedAndEstimate) {
  EXPECT_EQ(format_progress_bar(0, 2040, 0.4, 10),
            "[..........]    0/2040 tiles   0.0%  elapsed 0:00");
  // A quarter done in 30 s leaves three quarters, 90 s; 2.5 of ten cells shows as two.
  EXPECT_EQ(format_progress_bar(510, 2040, 30, 10),
            "[##........]  510/2040 tiles  25.0%  elapsed 0:30  left 1:30");
  EXPECT_EQ(format_progress_bar(2040, 2040, 3725, 10),
            "[##########] 2040/2040 tiles 100.0%  elapsed 1:02:05");
  // A total of zero must not divide by zero.
  EXPECT_EQ(format_progress_bar(0, 0, 0, 4), "[....] 0/0 tiles   0.0%  elapsed 0:00");
  EXPECT_EQ(format_progress_line("multi", 1020, 2040, 61.6),
            "multi: 1020/2040 tiles (50.0%), 62 s elapsed");
}

}  // namespace
}  // namespace tarnwick::cli
