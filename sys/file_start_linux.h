// Reading procfs and sysfs files: the start of a short one into a caller's buffer, without
// allocating, or a whole one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

// Reads up to `capacity` bytes from the start of the file at `path` into `buffer`, retrying
// interrupted reads. Returns the number of bytes read, or -1 when the file cannot be opened.
long read_file_start(const char* path, char* buffer, size_t capacity);

// The whole file at `path`, or nullopt when it cannot be opened.
std::optional<std::string> read_whole_text(const std::filesystem::path& path);

}  // namespace tarnwick
