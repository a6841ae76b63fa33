/*
 * Keeps the last two readings of the system's CPU times and derives the busy share from their
 * difference. observe moves the readings along; busy_percent_now only checks their age and
 * compares them.
 */
#include "sys/idle_load_watch.h"

#include <chrono>

#include "sys/run_counters.h"

namespace tarnwick {

namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

IdleLoadWatch::IdleLoadWatch()
    : IdleLoadWatch(steady_seconds, [] { return read_system_times(); }) {}

IdleLoadWatch::IdleLoadWatch(Clock clock_source, TimesSource times_source)
    : clock(std::move(clock_source)), read_times(std::move(times_source)) {}

void IdleLoadWatch::observe() {
  const double now = clock();
  if (read_once_ && now - last_seconds_ < kReadingSpacingSeconds) return;
  // A reading long after the last one (a run came between) starts over.
  previous_ = read_once_ && now - last_seconds_ < kStaleSeconds ? last_ : std::nullopt;
  // A failed read is stored as nullopt and still counts as a reading, so no share is given until
  // two successive reads succeed.
  last_ = read_times();
  last_seconds_ = now;
  read_once_ = true;
}

std::optional<double> IdleLoadWatch::busy_percent_now() const {
  if (!previous_ || !last_ || clock() - last_seconds_ > kStaleSeconds) return std::nullopt;
  return busy_percent(*previous_, *last_);
}

}  // namespace tarnwick
