/*
 * Runs wait_for_idle on scripted loads supplied through a LoadProbe, then checks the load it
 * returns, how many seconds it measured and what it wrote to stderr.
 */
#include "cli/idle_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick::cli {
namespace {

// --wait-idle with made-up seconds of other programs' load, one figure per measured second.
TEST(WaitForIdle, StartsOnceOtherProgramsQuietDownOrWhenItsTimeIsUp) {
  // Loads of 3 and 4 count as idle, 40 and 85 as busy. A limit of 0 seconds still takes one
  // measurement.
  const struct Case {
    const char* what;
    std::vector<double> loads;
    int32_t max_seconds;
    double returned;
    size_t measured;
    const char* said;  // in what it writes; empty: nothing at all
  } cases[] = {
      {"idle from the start", {3.0}, 60, 3.0, 1, ""},
      {"quietens", {85.0, 40.0, 4.0}, 600, 4.0, 3, "The machine is idle enough: starting the run."},
      {"stays busy", {85.0, 85.0}, 0, 85.0, 1, "Still busy after 0 s: running anyway"},
  };
  for (const Case& c : cases) {
    size_t next = 0;
    LoadProbe probe;
    probe.load_second = [&]() -> std::optional<double> {
      // Past the end the last load repeats while `next` keeps counting, so a surplus measurement
      // fails the count check instead of reading out of range.
      return c.loads[std::min(next++, c.loads.size() - 1)];
    };
    probe.processes = [] { return std::vector<ProcessCpu>{}; };
    testing::internal::CaptureStderr();
    const std::optional<double> load = wait_for_idle(c.max_seconds, probe);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(load, c.returned) << c.what;
    EXPECT_EQ(next, c.measured) << c.what;
    if (*c.said == '\0') {
      EXPECT_EQ(said, "") << c.what;
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    }
  }
}

}  // namespace
}  // namespace tarnwick::cli
