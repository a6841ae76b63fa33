// Progress of a run on stderr: a live bar on a terminal, plain periodic lines otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::cli {

// "[#######.............]  714/2040 tiles  35.0%  elapsed 1:02  left 1:55"; the estimate is
// left out until a tile is done.
std::string format_progress_bar(int32_t done, int32_t total, double elapsed_seconds, int width);

// "single: 714/2040 tiles (35.0%), 62 s elapsed"
std::string format_progress_line(const std::string& label, int32_t done, int32_t total,
                                 double elapsed_seconds);

// m:ss, or h:mm:ss from an hour on.
std::string format_duration(double seconds);

}  // namespace tarnwick::cli
