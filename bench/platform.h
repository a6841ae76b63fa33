// What the engine and the image check need from the operating system, one file per platform
// (platform_posix.cpp, platform_windows.cpp).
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

}  // namespace tarnwick
