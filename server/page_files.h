// The leaderboard page's stylesheet and script (server/page/), compiled into the program so that
// it serves everything the page loads itself.
#pragma once

#include <string_view>

namespace tarnwick::server {

extern const std::string_view kBoardStylesheet;
extern const std::string_view kBoardScript;

}  // namespace tarnwick::server
