// Frame pacing for displays that do not block on vertical sync (a minimised or covered window,
// a display without vblank): without it the loop would spin a whole core and take that core
// from the benchmark it is measuring.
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

}  // namespace tarnwick
