#include <gtest/gtest.h>

#include <chrono>

#include "app/frame_pacing.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(PlanFrame, HardwareOrNoRunDrawsEveryFrameAndRestsOnlyWhenIdle) {
  const struct {
    bool software, running, rest;
    milliseconds since_active;
    FramePlan plan;
  } cases[] = {
      // A hardware driver during a run: the display's rate, whatever changed.
      {false, true, true, milliseconds(0), {true, nanoseconds(0)}},
      // No run, active a moment ago: full rate on either renderer.
      {false, false, true, milliseconds(200), {true, nanoseconds(0)}},
      {true, false, true, milliseconds(200), {true, nanoseconds(0)}},
      // Idle: wait for input, at most half a second, then draw.
      {false, false, true, milliseconds(5000), {true, milliseconds(500)}},
      {true, false, true, milliseconds(5000), {true, milliseconds(500)}},
      // Resting turned off: never a wait.
      {true, false, false, milliseconds(5000), {true, nanoseconds(0)}},
  };
  for (const auto& c : cases) {
    FrameSituation s;
    s.software_renderer = c.software;
    s.running = c.running;
    s.rest_when_idle = c.rest;
    s.since_active = c.since_active;
    s.since_last_frame = milliseconds(1);  // nothing limits these frames by their spacing
    EXPECT_EQ(plan_frame(s), c.plan)
        << "software " << c.software << ", running " << c.running << ", rest " << c.rest << ", "
        << c.since_active.count() << " ms since active";
  }
}

TEST(PlanFrame, SoftwareRunDrawsOnChangeOrInputAtMostTwiceASecond) {
  const struct {
    bool input, changed;
    milliseconds since_last_frame;
    FramePlan plan;
  } cases[] = {
      // Due and something to show: draw now.
      {false, true, milliseconds(500), {true, nanoseconds(0)}},
      {true, false, milliseconds(500), {true, nanoseconds(0)}},
      {true, true, milliseconds(3000), {true, nanoseconds(0)}},
      // Something to show, not yet due: wait out the rest of the half second, also for input.
      {false, true, milliseconds(16), {false, milliseconds(484)}},
      {true, false, milliseconds(0), {false, milliseconds(500)}},
      {true, true, milliseconds(499), {false, milliseconds(1)}},
      // Nothing to show: no frame, however long since the last; look again when one could be
      // due, and no more often than the look interval.
      {false, false, milliseconds(100), {false, milliseconds(400)}},
      {false, false, milliseconds(480), {false, kChangeLookInterval}},
      {false, false, milliseconds(10000), {false, kChangeLookInterval}},
  };
  for (const auto& c : cases) {
    FrameSituation s;
    s.software_renderer = true;
    s.running = true;
    s.input = c.input;
    s.changed = c.changed;
    s.since_last_frame = c.since_last_frame;
    s.since_active = nanoseconds(0);  // a run keeps the window active
    EXPECT_EQ(plan_frame(s), c.plan) << "input " << c.input << ", changed " << c.changed << ", "
                                     << c.since_last_frame.count() << " ms since the last frame";
  }
}

}  // namespace
}  // namespace tarnwick
