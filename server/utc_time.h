// Times as the operator's commands show and take them: ISO 8601 in UTC to the second,
// "2026-12-17T20:01:02Z".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::server {

// `seconds` since 1970-01-01 00:00 UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_time_text(int64_t seconds);

// The seconds since 1970 that `text` names, in exactly the form utc_time_text() writes; nothing
// for any other text or a date that does not exist (February 30th, hour 24).
std::optional<int64_t> parse_utc_time(std::string_view text);

}  // namespace tarnwick::server
