// Checks a finished image against the known image of its workload. A correct build renders the
// same bytes on every machine, so a mismatch means this machine computed wrongly (an unstable
// overclock, broken compiler flags) and its score cannot be trusted.
#pragma once

#include <optional>
#include <string>

#include "bench/workload.h"
#include "render/pixel_buffer.h"

namespace tarnwick {

// Lower-case hex SHA-256 of the RGBA8 bytes, rows top to bottom.
std::string image_sha256(const PixelBuffer& pixels);

// The SHA-256 the image of a workload must have, whatever the thread count; none for custom
// workloads.
std::optional<std::string> expected_image_sha256(Workload workload);

// true or false for official and quick images, nullopt for custom ones.
std::optional<bool> verify_image(Workload workload, const std::string& sha256);

}  // namespace tarnwick
