// Frame pacing for displays that do not block on vertical sync (a minimised or covered window,
// a display without vblank): without it the loop would spin a whole core and take that core
// from the benchmark it is measuring. And the rest of an idle window, which draws only a couple
// of frames a second while nothing happens.
#pragma once

#include <chrono>

namespace tarnwick {

// How long to wait after presenting, given the time since the previous frame was presented and
// the display's refresh period. A frame paced by the display takes about one period and waits
// nothing; a frame that ended much sooner waits out the rest of the period.
inline std::chrono::nanoseconds pacing_wait(std::chrono::nanoseconds since_last_frame,
                                            std::chrono::nanoseconds display_period) {
  if (since_last_frame * 4 >= display_period * 3) return std::chrono::nanoseconds{0};
  return display_period - since_last_frame;
}

// The refresh period for a refresh rate in hertz; an unknown or implausible rate counts as 60.
inline std::chrono::nanoseconds display_period_for(int refresh_hz) {
  if (refresh_hz < 30 || refresh_hz > 500) refresh_hz = 60;
  return std::chrono::nanoseconds{1'000'000'000LL / refresh_hz};
}

// Full rate for this long after the last sign of life: input, a run, a leaderboard request.
// Long enough for the frames a click, a hover or the end of a run needs to show.
inline constexpr std::chrono::milliseconds kStayAwake{1000};
// The longest an idle window waits for an event before it draws a frame anyway.
inline constexpr std::chrono::milliseconds kIdleFrameInterval{500};

// How long the frame loop waits for an event before it draws the next frame, given the time
// since the window was last active (input arrived, a run was in progress or a leaderboard
// request was pending). While active, and for a moment after, no wait: every frame is drawn at
// the display's rate. Otherwise nothing on the screen moves, so the loop waits for input with a
// time-out and draws about two frames a second instead of one per refresh: a frame drawn by a
// software rasteriser costs tens of milliseconds of processor time.
inline std::chrono::nanoseconds idle_wait(std::chrono::nanoseconds since_active) {
  if (since_active < kStayAwake) return std::chrono::nanoseconds{0};
  return kIdleFrameInterval;
}

}  // namespace tarnwick
