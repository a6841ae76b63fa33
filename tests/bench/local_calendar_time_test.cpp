// Local calendar time on Linux: the zone's date and time, daylight saving time included, never
// UTC's. Every date the programs store (a run's, a core map's, a series') is read from it.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "bench/platform.h"
#include "tests/support/time_zone.h"

namespace tarnwick {
namespace {

using test_support::TimeZone;

TEST(LocalCalendarTime, IsTheTimeOfTheZoneNotUtc) {
  const struct {
    const char* zone;
    std::time_t moment;
    int year, month, day, hour, minute, second, daylight_saving;
  } cases[] = {
      // Half an hour off UTC, ahead of it.
      {"IST-5:30", 1765963977, 2025, 12, 17, 15, 2, 57, 0},  // 09:32:57 UTC
      // Behind UTC, on the day before: a leap day.
      {"HST10", 1709271000, 2024, 2, 29, 19, 30, 0, 0},  // 2024-03-01 05:30:00 UTC
      // A zone with daylight saving time, in summer and in winter.
      {"EST5EDT,M3.2.0,M11.1.0", 1720108800, 2024, 7, 4, 12, 0, 0, 1},   // 16:00 UTC
      {"EST5EDT,M3.2.0,M11.1.0", 1705338000, 2024, 1, 15, 12, 0, 0, 0},  // 17:00 UTC
  };
  for (const auto& c : cases) {
    const TimeZone zone(c.zone);
    const std::optional<std::tm> local = local_calendar_time(c.moment);
    ASSERT_TRUE(local.has_value()) << c.zone;
    EXPECT_EQ(local->tm_year + 1900, c.year) << c.zone << " " << c.moment;
    EXPECT_EQ(local->tm_mon + 1, c.month) << c.zone << " " << c.moment;
    EXPECT_EQ(local->tm_mday, c.day) << c.zone << " " << c.moment;
    EXPECT_EQ(local->tm_hour, c.hour) << c.zone << " " << c.moment;
    EXPECT_EQ(local->tm_min, c.minute) << c.zone << " " << c.moment;
    EXPECT_EQ(local->tm_sec, c.second) << c.zone << " " << c.moment;
    EXPECT_EQ(local->tm_isdst, c.daylight_saving) << c.zone << " " << c.moment;
  }
}

}  // namespace
}  // namespace tarnwick
