// The process's local time zone set for one scope (POSIX): TZ set and read again by tzset, and
// put back as it was, unset included, at the scope's end. Zones are written as POSIX rules
// ("IST-5:30", "EST5EDT,M3.2.0,M11.1.0"), which need no time zone database.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace tarnwick::test_support {

class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* current = ::getenv("TZ")) saved_ = current;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace tarnwick::test_support
