// What the engine, its worker pool and the image check need from the operating system, one file
// per platform (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace tarnwick {

// `time` as local calendar time; nullopt when the system cannot convert it.
std::optional<std::tm> local_calendar_time(std::time_t time);

// SHA-256 digest of `size` bytes at `data`; nullopt when the system's hash is not available.
std::optional<std::array<uint8_t, 32>> sha256_digest(const uint8_t* data, size_t size);

// Puts the calling thread, worker `worker` of a pool of `workers`, on its share of the
// machine's processors. On Windows, where a process's threads stay in one processor group
// unless placed, a pool of several workers on a machine of several groups is spread over them
// in proportion to their sizes; otherwise, and on other systems, the thread is left alone.
void place_worker_thread(int32_t worker, int32_t workers);

}  // namespace tarnwick
