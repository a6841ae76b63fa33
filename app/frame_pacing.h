// Frame pacing for displays that do not block on vertical sync (a minimised or covered window,
// a display without vblank): without it the loop would spin a whole core and take that core
// from the benchmark it is measuring. And the rest of an idle window, which draws only a couple
// of frames a second while nothing happens.
#pragma once

#include <algorithm>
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

// During a run drawn by a software rasteriser, the shortest time between two frames. Such a frame
// costs tens of milliseconds of processor time, which a single-core run would otherwise lose to
// the window on the cores it leaves free (shared caches, memory bandwidth, the boost clock); two
// frames a second still show the image filling and the progress text in half-second steps.
inline constexpr std::chrono::milliseconds kSoftwareRunFrameInterval{500};
// How often such a window looks for a change (finished tiles, progress) while nothing is due:
// a look reads a few counters and draws nothing.
inline constexpr std::chrono::milliseconds kChangeLookInterval{50};

// What the frame loop knows before each frame.
struct FrameSituation {
  bool software_renderer = false;  // frames drawn by a software rasteriser
  bool running = false;            // a benchmark run is in progress
  bool input = false;              // input reached the window since the last drawn frame
  bool changed = false;            // something shown changed since the last drawn frame
  bool rest_when_idle = true;      // an idle window waits for events between frames
  std::chrono::nanoseconds since_last_frame{0};  // since the last frame was drawn
  std::chrono::nanoseconds since_active{0};      // since input, a run or a pending request
};

// What the loop does next: wait up to `wait` for events (0: only handle those queued), then draw
// a frame if `draw`, or else decide again.
struct FramePlan {
  bool draw = true;
  std::chrono::nanoseconds wait{0};
  bool operator==(const FramePlan&) const = default;
};

// With a hardware driver, or while no run is in progress, every frame is drawn, at the display's
// rate, and an idle window rests (idle_wait). During a run drawn by a software rasteriser a frame
// is drawn only when something shown changed or input arrived, and at most once per
// kSoftwareRunFrameInterval; until then the loop waits for events, input included.
inline FramePlan plan_frame(const FrameSituation& s) {
  if (!s.software_renderer || !s.running) {
    return FramePlan{true,
                     s.rest_when_idle ? idle_wait(s.since_active) : std::chrono::nanoseconds{0}};
  }
  const std::chrono::nanoseconds until_due = kSoftwareRunFrameInterval - s.since_last_frame;
  if (!s.input && !s.changed) {
    return FramePlan{false, std::max<std::chrono::nanoseconds>(until_due, kChangeLookInterval)};
  }
  if (until_due <= std::chrono::nanoseconds{0}) return FramePlan{true, std::chrono::nanoseconds{0}};
  return FramePlan{false, until_due};
}

}  // namespace tarnwick
