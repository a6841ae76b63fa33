// Reading the start of a short procfs or sysfs file into a caller's buffer, without allocating.
#pragma once

#include <cstddef>

namespace tarnwick {

// Reads up to `capacity` bytes from the start of the file at `path` into `buffer`, retrying
// interrupted reads. Returns the number of bytes read, or -1 when the file cannot be opened.
long read_file_start(const char* path, char* buffer, size_t capacity);

}  // namespace tarnwick
