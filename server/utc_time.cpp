/*
 * Converts between seconds since 1970 and one fixed UTC text form, using the C++20 calendar types
 * in both directions. Parsing checks the shape of the whole text first, then reads the numbers,
 * then checks their ranges, so the number reader can rely on seeing digits only.
 */
#include "server/utc_time.h"

#include <chrono>
#include <cstdio>

namespace tarnwick::server {

std::string utc_time_text(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds(seconds)};
  // floor rounds towards the past, which keeps the time of day from going negative before 1970: -1
  // gives 1969-12-31 and 23:59:59.
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

std::optional<int64_t> parse_utc_time(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SSZ": digits everywhere but the five separators and the final Z.
  constexpr std::string_view kPattern = "0000-00-00T00:00:00Z";
  if (text.size() != kPattern.size()) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A "0" in the pattern stands for any digit; any other character must match exactly, so a
    // lower-case "z" or a space for the "T" is refused.
    if (kPattern[i] == '0' ? !digit : text[i] != kPattern[i]) return std::nullopt;
  }
  const auto number = [&](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                            day(static_cast<unsigned>(number(8, 2)))};
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  // date.ok() knows month lengths and leap years: 2024-02-29 passes and 2023-02-29 does not. A
  // leap second written as :60 is refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const sys_seconds moment =
      sys_days(date) + hours(hour) + minutes(minute) + std::chrono::seconds(second);
  return moment.time_since_epoch().count();
}

}  // namespace tarnwick::server
